#!/usr/bin/env python3
"""boardscout -watch and -prom end to end, against the board simulator, inside a private network
namespace (scripts/netns-run; CTest runs each case in a fresh one).

The JSON Lines are read by Python's json module and held to
schemas/boardscout-watch-event.schema.json; every metrics file goes through promtool, and one
through a real node exporter listening on 127.0.0.1 inside the namespace.

Environment: BOARDSCOUT_BIN, BOARDSIM_BIN, WATCH_EVENT_SCHEMA; PROMTOOL and NODE_EXPORTER
(default: found on PATH). Run one case: watch_e2e_test.py WatchEvents.test_every_event_once
"""

import collections
import json
import os
import re
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SKIP = 77
BOARDSCOUT = os.environ.get("BOARDSCOUT_BIN", "")
BOARDSIM = os.environ.get("BOARDSIM_BIN", "")
SCHEMA = os.environ.get("WATCH_EVENT_SCHEMA", "")
PROMTOOL = os.environ.get("PROMTOOL") or shutil.which("promtool") or ""
NODE_EXPORTER = (os.environ.get("NODE_EXPORTER") or shutil.which("prometheus-node-exporter")
                 or shutil.which("node_exporter") or "")


def inside_private_network():
    """Only in a namespace that scripts/netns-run made, with loopback as its only interface."""
    try:
        namespace = os.readlink("/proc/self/ns/net")
        with open("/proc/self/net/dev") as dev:
            names = [line.split(":")[0].strip() for line in dev.read().splitlines()[2:]]
    except OSError:
        return False
    return os.environ.get("BOARDSCOUT_NETNS") == namespace and names == ["lo"]


def validator():
    import jsonschema  # /usr/bin/python3 has it; CI installs python3-jsonschema
    with open(SCHEMA) as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


class Simulator:
    """boardsim with its log in `folder`; stopped by stop() or at the test's end."""

    def __init__(self, folder, args):
        self.log = os.path.join(folder, "sim.log")
        self.proc = subprocess.Popen([BOARDSIM, *args, "--log", self.log, "--idle-exit", "300"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        if "listening" not in line:
            self.stop()
            raise AssertionError("boardsim did not start: " + line)

    def notes(self):
        with open(self.log, errors="replace") as f:
            return [line[5:].rstrip("\n") for line in f if line.startswith("note ")]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()


class Watcher:
    """A running boardscout -watch: its standard output read line by line as it comes."""

    def __init__(self, folder, args, name="watch"):
        self.stderr_path = os.path.join(folder, name + ".err")
        self.stderr = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen([BOARDSCOUT, "-watch", *args], stdout=subprocess.PIPE,
                                     stderr=self.stderr)
        os.set_blocking(self.proc.stdout.fileno(), False)
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.proc.stdout, selectors.EVENT_READ)
        self.pending = b""
        self.lines = []
        self.ended = False

    def _read_some(self, timeout):
        if self.ended or not self.selector.select(timeout):
            return
        chunk = os.read(self.proc.stdout.fileno(), 65536)
        if not chunk:
            self.ended = True
            return
        self.pending += chunk
        *whole, self.pending = self.pending.split(b"\n")
        self.lines.extend(line.decode("utf-8") for line in whole)

    def read_until(self, done, timeout):
        """Reads until done(lines) holds; fails the test after `timeout` seconds."""
        end = time.monotonic() + timeout
        while not done(self.lines):
            left = end - time.monotonic()
            if left <= 0 or self.ended:
                raise AssertionError("waited in vain; lines so far:\n" + "\n".join(self.lines) +
                                     "\nstderr:\n" + self.errors())
            self._read_some(min(left, 0.5))

    def stop(self, signal_number=signal.SIGINT, timeout=20):
        """Sends the signal, reads the rest; returns the exit status."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal_number)
        end = time.monotonic() + timeout
        while not self.ended and time.monotonic() < end:
            self._read_some(0.5)
        try:
            status = self.proc.wait(max(0.1, end - time.monotonic()))
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("boardscout -watch did not end after signal %d" % signal_number)
        self.close()
        return status

    def close(self):
        self.selector.close()
        self.proc.stdout.close()
        self.stderr.close()

    def errors(self):
        if not self.stderr.closed:
            self.stderr.flush()
        with open(self.stderr_path, errors="replace") as f:
            return f.read()

    def rss_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0


def rounds_seen(lines):
    return sum(1 for line in lines if '"event": "round"' in line)


def text_of_json_event(event):
    """The text line the text form prints for the same event (ASCII board text only)."""
    kind = event["event"]
    if kind == "appeared":
        board = event["board"]
        ip = board["ip"] if board["ip"] is not None else "?"
        name = board["name"] if board["name"] is not None else "?"
        return "+ %s %s %s" % (board["mac"], ip, name)
    if kind == "changed":
        shown = []
        for value in (event["old"], event["new"]):
            shown.append(("on" if value else "off") if isinstance(value, bool) else str(value))
        return "~ %s %s %s -> %s" % (event["mac"], event["field"], shown[0], shown[1])
    if kind == "disappeared":
        return "- %s (no answer for %d rounds)" % (event["mac"], event["missed"])
    finding = event["finding"]
    if kind == "finding":
        return "! %s %s %s %s" % (finding["level"], finding["kind"], finding["value"],
                                  " ".join(finding["macs"]))
    return "= %s %s resolved" % (finding["kind"], finding["value"])


def generated(n):
    """A board of boardsim --boards: MAC, IP and name of board n."""
    return "02000000%02x%02x" % (n >> 8, n & 255), "10.0.%d.%d" % (n >> 8, n & 255), "board-%d" % n


def promtool_problems(path):
    """What promtool check metrics says of the file: empty when it is clean, lint included."""
    with open(path, "rb") as f:
        result = subprocess.run([PROMTOOL, "check", "metrics"], stdin=f, capture_output=True,
                                timeout=60)
    said = (result.stdout + result.stderr).decode(errors="replace").strip()
    return said if result.returncode != 0 or said else ""


HOSTILE_NAMES = [
    r'quote\x22 brace} 1\x0azorvel_fleet_boards 99',
    r'back\x5cslash\x5c\x5c',
    r'\xff\xfe not utf-8 \xc3',
    r'C1 \xc2\x85 bidi \xe2\x80\xae',
    r'tab\x09bell\x07',
    r'\xf0\x9f\x98\x80 emoji',
]


def hostile_boards():
    args = []
    for i, name in enumerate(HOSTILE_NAMES, start=1):
        args += ["--board", "02:00:00:00:0a:%02x,10.1.0.%d,255.255.0.0,0,10.1.0.254,10.1.0.254,0,"
                 "%s,dom\\x22ain%d" % (i, i, name, i)]
    return args


class WatchTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="watch_e2e_")
        self.simulators = []
        self.watchers = []

    def tearDown(self):
        for w in self.watchers:
            if w.proc.poll() is None:
                w.proc.kill()
                w.proc.wait()
            if not w.stderr.closed:
                w.close()
        for s in self.simulators:
            s.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def simulator(self, args, schedule=None):
        if schedule is not None:
            path = os.path.join(self.folder, "schedule")
            with open(path, "w") as f:
                f.write(schedule)
            args = [*args, "--schedule", path]
        sim = Simulator(self.folder, args)
        self.simulators.append(sim)
        return sim

    def watcher(self, args, name="watch"):
        w = Watcher(self.folder, args, name)
        self.watchers.append(w)
        return w

    def assertCleanMetrics(self, path):
        self.assertTrue(os.path.exists(path), path)
        self.assertEqual(promtool_problems(path), "")
        leftovers = [n for n in os.listdir(os.path.dirname(path)) if n.endswith(".tmp")]
        self.assertEqual(leftovers, [])

    def json_events(self, lines):
        check = validator()
        events = []
        for line in lines:
            event = json.loads(line)
            problems = [e.message for e in check.iter_errors(event)]
            self.assertEqual(problems, [], line)
            events.append(event)
        return events


class WatchEvents(WatchTest):
    # Seconds from the simulator's first datagram. Rounds of four boards take about 1.8 s.
    SCHEDULE = """\
3 set 2 name=renamed
3 set 3 ip=10.0.0.1
3 remove 4
3 add 02:00:00:00:ff:01,10.0.255.1,255.255.0.0,0,10.0.0.254,10.0.0.254,0,newcomer,boards.test
10 set 3 ip=10.0.0.3
10 silent 2
22 answer 2
"""
    EXPECTED = [
        "+ 020000000001 10.0.0.1 board-1",
        "+ 020000000002 10.0.0.2 board-2",
        "+ 020000000003 10.0.0.3 board-3",
        "+ 020000000004 10.0.0.4 board-4",
        "~ 020000000002 name board-2 -> renamed",
        "~ 020000000003 ip 10.0.0.3 -> 10.0.0.1",
        "! error duplicate_ip 10.0.0.1 020000000001 020000000003",
        "+ 02000000ff01 10.0.255.1 newcomer",
        "- 020000000004 (no answer for 2 rounds)",
        "~ 020000000003 ip 10.0.0.1 -> 10.0.0.3",
        "= duplicate_ip 10.0.0.1 resolved",
        "- 020000000002 (no answer for 2 rounds)",
        "+ 020000000002 10.0.0.2 renamed",
    ]

    def test_every_event_once_in_text_and_json(self):
        self.simulator(["--boards", "4"], self.SCHEDULE)
        common = ["-interval", "1", "-missed", "2", "-retries", "1"]
        text = self.watcher(common, "text")
        as_json = self.watcher([*common, "-json"], "json")
        expected = collections.Counter(self.EXPECTED)

        def all_seen(lines):
            return expected - collections.Counter(lines) == collections.Counter()

        text.read_until(all_seen, 60)
        as_json.read_until(lambda lines: all_seen(
            [text_of_json_event(json.loads(l)) for l in lines if '"round"' not in l]), 30)
        # One more round each, to show that nothing comes twice.
        shown = rounds_seen(as_json.lines)
        as_json.read_until(lambda lines: rounds_seen(lines) > shown + 1, 30)
        time.sleep(2)
        self.assertEqual(text.stop(), 0, text.errors())
        self.assertEqual(as_json.stop(), 0, as_json.errors())

        self.assertEqual(collections.Counter(text.lines), expected, "\n".join(text.lines))
        events = self.json_events(as_json.lines)
        self.assertEqual(collections.Counter(text_of_json_event(e) for e in events
                                             if e["event"] != "round"), expected)
        # The first round reports the four boards and closes with its round line.
        self.assertEqual([e["event"] for e in events[:5]], ["appeared"] * 4 + ["round"])
        rounds = [e for e in events if e["event"] == "round"]
        self.assertEqual([r["round"] for r in rounds], list(range(1, len(rounds) + 1)))
        appeared = events[0]["board"]
        self.assertEqual(appeared, {"mac": "020000000001", "ip": "10.0.0.1",
                                    "netmask": "255.255.0.0", "dhcp": False,
                                    "gateway": "10.0.0.254", "dns": "10.0.0.254",
                                    "name": "board-1", "domain": "boards.test", "security": 0,
                                    "complete": True, **({"conflict": False}
                                                         if "conflict" in appeared else {})})
        changed = [e for e in events if e["event"] == "changed" and e["field"] == "ip"]
        self.assertEqual((changed[0]["old"], changed[0]["new"]), ("10.0.0.3", "10.0.0.1"))
        self.assertIn(max(r["boards"] for r in rounds), (4, 5))


class NoFalseAlarm(WatchTest):
    def test_missed_rounds_and_loss_bring_only_the_planted_changes(self):
        # 200 boards, 10% of requests and 10% of replies lost, default retries; changes planted
        # every few seconds. Each change is reported once; nothing else changes or disappears.
        planted = []
        schedule = ""
        for i, board in enumerate(range(10, 200, 25)):
            schedule += "%d set %d name=planted-%d\n" % (6 + 3 * i, board, board)
            mac, _, name = generated(board)
            planted.append("~ %s name %s -> planted-%d" % (mac, name, board))
        self.simulator(["--boards", "200", "--drop-requests", "10", "--drop-replies", "10",
                        "--seed", "7"], schedule)
        w = self.watcher(["-interval", "0.1", "-rate", "1000"])
        w.read_until(lambda lines: all(p in lines for p in planted), 240)
        self.assertEqual(w.stop(), 0, w.errors())
        appeared = [l for l in w.lines if l.startswith("+ ")]
        self.assertEqual(len(appeared), 200, "\n".join(w.lines))
        others = [l for l in w.lines if not l.startswith("+ ")]
        self.assertEqual(sorted(others), sorted(planted))


class Ending(WatchTest):
    def test_sigint_and_sigterm_end_after_a_whole_line_with_a_whole_file(self):
        check = validator()
        # (signal, interval, boards, rate, seconds after the first round). The last two: rounds
        # of about 8 s (1.75 s of discovery, then 180 reads at 30 a second), the signal in the
        # second round's discovery, then among its reads.
        for signal_number, interval, boards, rate, later in [
                (signal.SIGINT, "5", 20, "200", 0), (signal.SIGTERM, "5", 20, "200", 0),
                (signal.SIGINT, "0.1", 20, "200", 0.7), (signal.SIGTERM, "0.1", 20, "200", 0.7),
                (signal.SIGINT, "0.1", 60, "30", 0.3), (signal.SIGTERM, "0.1", 60, "30", 3.5)]:
            with self.subTest(signal=signal_number, interval=interval, boards=boards,
                              later=later):
                for s in self.simulators:
                    s.stop()
                self.simulator(["--boards", str(boards)])
                prom = os.path.join(self.folder, "fleet%d-%s-%d.prom" % (signal_number, interval,
                                                                         boards))
                w = self.watcher(["-json", "-interval", interval, "-prom", prom, "-rate", rate])
                w.read_until(lambda lines: rounds_seen(lines) >= 1, 60)
                time.sleep(later)  # 0.7 s: most likely inside a round
                stopping = time.monotonic()
                self.assertEqual(w.stop(signal_number), 0, w.errors())
                self.assertLess(time.monotonic() - stopping, 2, "ended too late")
                self.assertEqual(w.pending, b"")
                for line in w.lines:
                    self.assertEqual([e.message for e in check.iter_errors(json.loads(line))], [])
                self.assertEqual(json.loads(w.lines[-1])["event"], "round")
                self.assertCleanMetrics(prom)

    def test_lost_standard_output_ends_the_watch_with_74(self):
        self.simulator(["--boards", "2"])
        with open("/dev/full", "wb") as full:
            result = subprocess.run([BOARDSCOUT, "-watch", "-json", "-interval", "0.5"],
                                    stdout=full, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 74)
        self.assertEqual(result.stderr,
                         b"boardscout: cannot write the output: No space left on device\n")

    def test_prom_file_that_cannot_be_written_is_reported_and_not_status_0(self):
        self.simulator(["--boards", "2"])
        prom = os.path.join(self.folder, "missing-folder", "fleet.prom")
        w = self.watcher(["-interval", "0.5", "-prom", prom])
        w.read_until(lambda lines: len(lines) >= 2, 30)
        time.sleep(1)
        self.assertEqual(w.stop(signal.SIGTERM), 74)
        self.assertIn("-prom: cannot create", w.errors())


class Metrics(WatchTest):
    def test_all_and_watch_files_pass_promtool_with_hostile_names(self):
        self.simulator(hostile_boards())
        prom = os.path.join(self.folder, "all.prom")
        result = subprocess.run([BOARDSCOUT, "-all", "-prom", prom], capture_output=True,
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertCleanMetrics(prom)
        with open(prom, encoding="utf-8") as f:  # valid UTF-8 whatever the boards sent
            text = f.read()
        self.assertIn('name="quote\\"', text)
        self.assertIn("zorvel_fleet_boards %d\n" % len(HOSTILE_NAMES), text)
        self.assertEqual(len(re.findall(r"^zorvel_board_info\{", text, re.M)), len(HOSTILE_NAMES))

        checked = os.path.join(self.folder, "check.prom")
        result = subprocess.run([BOARDSCOUT, "-check", "-prom", checked], capture_output=True,
                                timeout=60)
        self.assertIn(result.returncode, (0, 5), result.stderr)  # 5: the check found an error
        self.assertCleanMetrics(checked)
        with open(checked, encoding="utf-8") as f:
            self.assertIn('zorvel_fleet_findings{level="error",kind="duplicate_ip"}', f.read())

        watched = os.path.join(self.folder, "watch.prom")
        w = self.watcher(["-json", "-interval", "0.2", "-prom", watched])
        w.read_until(lambda lines: rounds_seen(lines) >= 2, 30)
        self.assertEqual(w.stop(), 0, w.errors())
        self.assertCleanMetrics(watched)
        events = self.json_events(w.lines)
        names = sorted(e["board"]["name"] for e in events if e["event"] == "appeared")
        self.assertEqual(len(names), len(HOSTILE_NAMES))

    def test_node_exporter_serves_the_boards(self):
        if not NODE_EXPORTER:
            self.skipTest("no node exporter installed (scripts/ensure-deps.sh installs it)")
        self.simulator(hostile_boards())
        folder = os.path.join(self.folder, "textfile")
        os.mkdir(folder)
        w = self.watcher(["-interval", "0.5", "-prom", os.path.join(folder, "zorvel.prom")])
        w.read_until(lambda lines: len(lines) >= len(HOSTILE_NAMES), 30)
        with socket.socket() as s:  # a free port on this namespace's loopback
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        exporter = subprocess.Popen(
            [NODE_EXPORTER, "--web.listen-address=127.0.0.1:%d" % port,
             "--collector.disable-defaults", "--collector.textfile",
             "--collector.textfile.directory=" + folder],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            scraped = ""
            for _ in range(100):
                result = subprocess.run(["curl", "-sf", "http://127.0.0.1:%d/metrics" % port],
                                        capture_output=True, text=True, timeout=10)
                if result.returncode == 0:
                    scraped = result.stdout
                    break
                time.sleep(0.1)
        finally:
            exporter.terminate()
            exporter.wait(10)
        self.assertEqual(w.stop(), 0, w.errors())
        self.assertIn("node_textfile_scrape_error 0", scraped)
        self.assertEqual(len(re.findall(r"^zorvel_board_up\{.*\} 1$", scraped, re.M)),
                         len(HOSTILE_NAMES), scraped)
        self.assertRegex(scraped, r'(?m)^zorvel_fleet_findings\{kind="duplicate_ip",level="error"\} 0$')
        self.assertIn('zorvel_board_info{dhcp="off",dns="10.1.0.254",domain="dom\\"ain1"', scraped)

    def test_polling_reader_never_sees_a_partial_file(self):
        self.simulator(["--boards", "3"])
        prom = os.path.join(self.folder, "fleet.prom")
        w = self.watcher(["-json", "-interval", "0.1", "-mac", "020000000002", "-prom", prom])
        w.read_until(lambda lines: rounds_seen(lines) >= 1, 30)
        families = ["zorvel_board_info", "zorvel_board_up", "zorvel_fleet_boards",
                    "zorvel_fleet_findings", "zorvel_scan_duration_seconds",
                    "zorvel_scan_timestamp_seconds", "zorvel_watch_rounds_total"]
        seen_rounds = set()
        reads = 0
        end = time.monotonic() + 120
        while (reads < 10000 or len(seen_rounds) < 100) and time.monotonic() < end:
            reads += 1
            with open(prom, "rb") as f:
                text = f.read().decode("utf-8")
            self.assertTrue(text.endswith("\n"), text[-200:])
            for family in families:
                self.assertIn("# TYPE %s " % family, text)
            seen_rounds.add(int(re.search(r"^zorvel_watch_rounds_total (\d+)$", text, re.M)[1]))
            time.sleep(0.001)
        w.read_until(lambda lines: True, 1)
        self.assertEqual(w.stop(), 0, w.errors())
        self.assertGreaterEqual(reads, 10000)
        self.assertGreaterEqual(len(seen_rounds), 100)


class Memory(WatchTest):
    def test_resident_size_stays_flat_over_1000_rounds(self):
        # One board read alone (-mac) for short rounds, its name changing every second.
        schedule = "".join("%d set 1 name=name-%d\n" % (s, s % 2) for s in range(1, 200))
        self.simulator(["--boards", "1"], schedule)
        w = self.watcher(["-json", "-interval", "0.1", "-mac", "020000000001"])
        w.read_until(lambda lines: rounds_seen(lines) >= 100, 60)
        early = w.rss_kib()
        w.read_until(lambda lines: rounds_seen(lines) >= 1000, 400)
        late = w.rss_kib()
        self.assertEqual(w.stop(), 0, w.errors())
        changes = sum(1 for line in w.lines if '"changed"' in line)
        self.assertGreater(changes, 50)
        print("resident size: %d KiB after 100 rounds, %d KiB after 1000" % (early, late))
        self.assertLessEqual(late, early + 256, "grew from %d KiB to %d KiB" % (early, late))


if __name__ == "__main__":
    if not inside_private_network():
        print("not inside a private network namespace: run through scripts/netns-run",
              file=sys.stderr)
        sys.exit(SKIP)
    for path, what in [(BOARDSCOUT, "BOARDSCOUT_BIN"), (BOARDSIM, "BOARDSIM_BIN"),
                       (SCHEMA, "WATCH_EVENT_SCHEMA"), (PROMTOOL, "promtool")]:
        if not path or not os.path.exists(path):
            print("%s is missing (%r)" % (what, path), file=sys.stderr)
            sys.exit(1)
    unittest.main()
