#!/usr/bin/env python3
"""completion_test.py BUILD_DIR

Installs the bash completion of a finished build into a temporary prefix (its own install
component), then types into an interactive bash on a pseudo-terminal, with bash-completion loaded
and finding the files there by the program's name as it does on an installed system, and checks
the command line that Tab (one completion) and M-* (all of them) leave. No program of the kit is
run: completing only reads the file system and the list of network interfaces.
"""
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"
PROGRAMS = ["drvlens", "carvimg", "wireload", "boardscout"]
RESULT = re.compile(rb"RESULT\[(.*?)\]\r?\n")
TAB = "\t"
ALL = "\x1b*"  # M-*: insert every completion


class Shell:
    """An interactive bash on a pseudo-terminal."""

    def __init__(self, rcfile, env, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execvpe("bash", ["bash", "--noprofile", "--rcfile", rcfile, "-i"], env)
        self.pending = b""

    def line_after(self, keys):
        """Types `keys`, then has the shell print its command line, which is then cleared."""
        os.write(self.fd, keys.encode() + b"\x18\x10")
        deadline = time.monotonic() + 10
        while True:
            match = RESULT.search(self.pending)
            if match:
                self.pending = self.pending[match.end():]
                os.write(self.fd, b"\x15")  # C-u: an empty line for the next case
                return match.group(1).decode(errors="replace")
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise TimeoutError(f"no answer to {keys!r}; the terminal shows {self.pending[-300:]!r}")
            self.pending += os.read(self.fd, 65536)

    def close(self):
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def interfaces():
    net = "/sys/class/net"
    return {name for name in os.listdir(net) if os.path.isdir(os.path.join(net, name))}


def main():
    build_dir = sys.argv[1]
    if not os.path.isfile(BASH_COMPLETION) or shutil.which("bash") is None:
        print("bash-completion is not installed (scripts/ensure-deps.sh installs it)")
        return 77
    scratch = tempfile.mkdtemp(prefix="kit-completion-")
    try:
        return run_cases(build_dir, scratch)
    finally:
        shutil.rmtree(scratch)


def run_cases(build_dir, scratch):
    prefix = os.path.join(scratch, "prefix")
    subprocess.run(["cmake", "--install", build_dir, "--prefix", prefix,
                    "--component", "bash_completion"], check=True, stdout=subprocess.DEVNULL)
    completions = os.path.join(prefix, "share", "bash-completion", "completions")
    failures = []
    for program in PROGRAMS:
        if not os.path.isfile(os.path.join(completions, program)):
            failures.append(f"{program} is not installed in share/bash-completion/completions")

    work = os.path.join(scratch, "work")
    os.makedirs(os.path.join(work, "sub"))
    for name in ["fleet.csv", "image.bin"]:
        open(os.path.join(work, name), "w").close()
    rcfile = os.path.join(scratch, "rc")
    with open(rcfile, "w") as rc:
        rc.write(f"source {BASH_COMPLETION}\n"
                 "unset HISTFILE\n"
                 "PS1='$ '\n"
                 "bind -x '\"\\C-x\\C-p\": printf \"RESULT[%s]\\n\" \"$READLINE_LINE\"'\n")
    inputrc = os.path.join(scratch, "inputrc")
    with open(inputrc, "w") as settings:
        settings.write("set bell-style none\n")
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": scratch,
        "TERM": "dumb",
        "LC_ALL": "C",
        "INPUTRC": inputrc,
        # Only the installed files: no user's or system's completion for these names is found first.
        "XDG_DATA_DIRS": os.path.join(prefix, "share"),
        "BASH_COMPLETION_USER_DIR": os.path.join(scratch, "none"),
    }

    options = {
        "drvlens": {"--help", "-h", "--version", "--json", "--strict", "--diff", "--svg"},
        "boardscout": {"--help", "-h", "--version", "-ip", "-mac", "-if", "-all", "-csv", "-json",
                       "-rate", "-retries", "-q", "-set", "-dry-run", "-apply", "-check", "-force",
                       "-watch", "-interval", "-missed", "-prom"},
    }
    # (keys typed, the command line they leave); a set: the words M-* inserts after the typed line.
    cases = [
        ("drvlens --j" + TAB, "drvlens --json "),
        ("drvlens -" + ALL, options["drvlens"]),
        ("drvlens --json im" + TAB, "drvlens --json image.bin "),
        ("drvlens --json --st" + TAB, "drvlens --json --strict "),
        ("drvlens --d" + TAB, "drvlens --diff "),
        ("drvlens --sv" + TAB, "drvlens --svg "),
        ("drvlens --svg im" + TAB, "drvlens --svg image.bin "),
        ("drvlens --diff image.bin im" + TAB, "drvlens --diff image.bin image.bin "),
        ("carvimg -" + ALL, {"-find", "--help", "-h", "--version"}),
        ("carvimg -f" + TAB, "carvimg -find "),
        ("carvimg -find im" + TAB, "carvimg -find image.bin "),
        ("carvimg -find image.bin " + ALL, "carvimg -find image.bin "),  # nothing more
        ("carvimg im" + TAB, "carvimg image.bin "),
        ("carvimg image.bin " + ALL, "carvimg image.bin "),  # the page: a number
        ("carvimg image.bin 1f0 fl" + TAB, "carvimg image.bin 1f0 fleet.csv "),
        ("wireload -usb" + ALL, {"-usb+", "-usb-"}),
        ("wireload -s 1:115200 -n -v" + ALL, {"-vp+", "-vp-"}),
        ("wireload -s " + ALL, "wireload -s "),  # PORT:BAUD
        ("wireload -vp+ im" + TAB, "wireload -vp+ image.bin "),
        ("wireload image.bin -u" + TAB, "wireload image.bin -u"),  # options stand before the loader
        ("wireload -- fl" + TAB, "wireload -- fleet.csv "),
        ("wireload -- -" + ALL, "wireload -- -"),  # after "--" only files
        ("wireload -" + ALL, {"--help", "-h", "--version", "-s", "-usb+", "-usb-", "-vp+", "-vp-",
                              "-n", "-f", "-j", "-retries", "-log", "-json", "--"}),
        ("wireload -s @fl" + TAB, "wireload -s @fleet.csv "),
        ("wireload -log " + ALL, "wireload -log sub "),  # folders only
        ("wireload -j " + ALL, "wireload -j "),  # a number
        ("wireload -j 2 -retries 1 -usb- im" + TAB, "wireload -j 2 -retries 1 -usb- image.bin "),
        ("boardscout -" + ALL, options["boardscout"]),
        ("boardscout -all -cs" + TAB, "boardscout -all -csv "),
        ("boardscout -ch" + TAB, "boardscout -check "),
        ("boardscout -mac 0090c2010b0c -dr" + TAB, "boardscout -mac 0090c2010b0c -dry-run "),
        ("boardscout -mac " + ALL, "boardscout -mac "),
        ("boardscout -rate " + ALL, "boardscout -rate "),
        ("boardscout -if " + ALL, {"list"} | interfaces()),
        ("boardscout -set " + ALL, {"ip=", "netmask=", "gateway=", "dns=", "dhcp=", "name=",
                                    "domain="}),
        ("boardscout -set dh" + TAB, "boardscout -set dhcp="),
        ("boardscout -set net" + TAB, "boardscout -set netmask="),
        ("boardscout -set dhcp=of" + TAB, "boardscout -set dhcp=off "),
        ("boardscout -set dhcp=" + ALL, "boardscout -set dhcp=off on "),
        ("boardscout -set name=" + ALL, "boardscout -set name="),
        ("boardscout -apply fl" + TAB, "boardscout -apply fleet.csv "),
        ("boardscout -apply " + ALL, {"-", "fleet.csv", "image.bin", "sub"}),
        ("boardscout -apply - -dry" + TAB, "boardscout -apply - -dry-run "),
        ("boardscout -wa" + TAB, "boardscout -watch "),
        ("boardscout -watch -interval " + ALL, "boardscout -watch -interval "),  # a number
        ("boardscout -watch -prom " + ALL, {"fleet.csv", "image.bin", "sub"}),
    ]
    shell = Shell(rcfile, env, work)
    try:
        shell.line_after("")  # the rc file has run
        for keys, expected in cases:
            check(shell, keys, expected, failures)
        # A shell where "=" does not break words.
        shell.line_after("COMP_WORDBREAKS=${COMP_WORDBREAKS//=}\r")
        check(shell, "boardscout -set dhcp=of" + TAB, "boardscout -set dhcp=off ", failures)
        check(shell, "boardscout -set dhcp=" + ALL, "boardscout -set dhcp=off dhcp=on ", failures)
    finally:
        shell.close()

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("bash completion: every command line as expected")
    return 1 if failures else 0


def check(shell, keys, expected, failures):
    line = shell.line_after(keys)
    typed = keys.replace(TAB, "").replace(ALL, "")
    if isinstance(expected, set):
        # The typed words before the one being completed stay; the rest are the completions.
        head = typed[:typed.rfind(" ") + 1]
        ok = line.startswith(head) and set(line[len(head):].split()) == expected
    else:
        ok = line == expected
    if not ok:
        failures.append(f"{keys!r} left {line!r}, expected {expected!r}")


if __name__ == "__main__":
    sys.exit(main())
