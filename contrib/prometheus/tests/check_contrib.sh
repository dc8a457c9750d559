#!/usr/bin/env bash
# check_contrib.sh BOARDSCOUT: the files of contrib/prometheus/ as their tools read them: the
# alert rules (promtool check rules, and their unit tests), the scrape configuration (promtool
# check config) and the systemd unit (systemd-analyze verify, where it is installed, with
# ExecStart on the built program since the unit names the installed one).
set -euo pipefail
boardscout=$(readlink -f "$1")
here=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")
contrib=$(dirname "$here")

if ! command -v promtool >/dev/null 2>&1; then
    echo "promtool is missing (scripts/ensure-deps.sh installs the prometheus package)" >&2
    exit 77
fi
promtool check rules "$contrib/zorvel-alerts.yml"
promtool test rules "$here/zorvel-alerts.test.yml"
promtool check config "$contrib/prometheus.yml"

if command -v systemd-analyze >/dev/null 2>&1; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    sed "s|^ExecStart=/usr/bin/boardscout |ExecStart=$boardscout |" \
        "$contrib/boardscout-watch.service" >"$work/boardscout-watch.service"
    grep -q "^ExecStart=$boardscout -watch " "$work/boardscout-watch.service"
    # Documentation= names the manual page, which is installed only with the package.
    systemd-analyze verify --man=no "$work/boardscout-watch.service"
    echo "systemd-analyze verify: boardscout-watch.service is clean"
else
    echo "systemd-analyze is not installed: the unit was not verified"
fi
