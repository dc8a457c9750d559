#!/usr/bin/python3
"""wireload on a production line, end to end: the built program with the stand-in loader on
several ports. Arguments: WIRELOAD_BIN SOURCE_DIR NO_INTERPRETER_PRELOAD."""
import json
import os
import pty
import re
import select
import shlex
import signal
import subprocess
import sys
import tempfile
import time
import unittest

WIRELOAD = sys.argv[1]
SOURCE = sys.argv[2]
# Preloaded, it makes the command interpreter fail to start.
NO_INTERPRETER = sys.argv[3]
STAND_IN = os.path.join(SOURCE, "wireload/tests/stand_in_loader.sh")
DRIVER_IMAGE = os.path.join(SOURCE, "samples/example.bin")
MEMORY_IMAGE = os.path.join(SOURCE, "samples/memory/board-memory.img")
VALIDATE_JSON = os.path.join(SOURCE, "tests/validate-json")
ANSWERS = ["-usb-", "-vp+"]


def ports_args(*ports):
    args = []
    for port in ports:
        args += ["-s", "%d:9600" % port]
    return args


class Line(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="wireload-line-")
        self.journal = os.path.join(self.dir.name, "journal")

    def tearDown(self):
        self.dir.cleanup()

    def loader(self, **env):
        """The stand-in loader with its settings and the journal, as one loader argument."""
        env.setdefault("JOURNAL", self.journal)
        settings = " ".join("STAND_IN_LOADER_%s=%s" % (k, shlex.quote(str(v))) for k, v in env.items())
        return settings + " " + STAND_IN

    def run_wireload(self, args, timeout=60):
        return subprocess.run([WIRELOAD] + args, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=timeout)

    def journal_lines(self):
        if not os.path.exists(self.journal):
            return []
        with open(self.journal) as f:
            return [line.split() for line in f]

    def results(self, stdout):
        """The result lines: port -> (result, status, attempts); and the summary line."""
        lines = stdout.decode().splitlines()
        found = {}
        for line in lines:
            m = re.fullmatch(r"port (-?\d+): ([a-z ]+?)(?: \(status (\d+)\))?, (\d+) attempts?, "
                             r"\d+\.\d s", line)
            if m:
                status = int(m.group(3)) if m.group(3) else None
                found[int(m.group(1))] = (m.group(2), status, int(m.group(4)))
        return found, lines[-1] if lines else ""

    def test_results_table(self):
        # name, ports, loader settings, options, expected port results, summary, exit status
        cases = [
            ("four ports all ok", [1, 2, 3, 4], {}, [],
             {p: ("ok", 0, 1) for p in [1, 2, 3, 4]}, "4 ports: 4 ok, 0 failed", 0),
            ("a port fails once and is retried", [1, 2, 3], {"FAIL_PORTS": 2, "FAIL_ONCE": "@dir"},
             ["-retries", "1"], {1: ("ok", 0, 1), 2: ("ok", 0, 2), 3: ("ok", 0, 1)},
             "3 ports: 3 ok, 0 failed", 0),
            ("a port always fails", [1, 2, 3], {"FAIL_PORTS": 3, "FAIL_STATUS": 5},
             ["-retries", "2"], {1: ("ok", 0, 1), 2: ("ok", 0, 1), 3: ("failed", 5, 3)},
             "3 ports: 2 ok, 1 failed", 3),
            ("a loader that is not found", [1, 2], None, [],
             {1: ("failed", 127, 1), 2: ("failed", 127, 1)}, "2 ports: 0 ok, 2 failed", 3),
        ]
        for name, ports, settings, options, expected, summary, status in cases:
            with self.subTest(name):
                fail_once = os.path.join(self.dir.name, name.replace(" ", "-"))
                os.mkdir(fail_once)
                if settings is None:
                    loader = os.path.join(self.dir.name, "no-such-loader")
                else:
                    loader = self.loader(**{k: (fail_once if v == "@dir" else v)
                                            for k, v in settings.items()})
                run = self.run_wireload(ports_args(*ports) + ANSWERS + options + [loader, DRIVER_IMAGE])
                found, last = self.results(run.stdout)
                self.assertEqual(found, expected, run.stdout.decode())
                self.assertEqual(last, summary)
                self.assertEqual(run.returncode, status, run.stderr.decode())

    def test_an_interpreter_that_cannot_start_fails_its_port_with_126(self):
        env = dict(os.environ, LD_PRELOAD=NO_INTERPRETER,
                   ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
        run = subprocess.run([WIRELOAD] + ports_args(1, 2) + ANSWERS + ["-retries", "1", STAND_IN,
                                                                        DRIVER_IMAGE],
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=60, env=env)
        found, last = self.results(run.stdout)
        self.assertEqual(found, {1: ("failed", 126, 2), 2: ("failed", 126, 2)})
        self.assertEqual(run.returncode, 3)
        self.assertEqual(run.stdout.count(
            b"[port 2] wireload: the command interpreter could not be started\n"), 2)
        self.assertEqual(self.journal_lines(), [])

    def test_output_lines_are_whole_and_marked_with_their_port(self):
        run = self.run_wireload(ports_args(1, 2, 3, 4, 5, 6) + ANSWERS +
                                [self.loader(SLEEP="0.2"), DRIVER_IMAGE])
        self.assertEqual(run.returncode, 0, run.stderr)
        loader_lines = [l for l in run.stdout.decode().splitlines() if l.startswith("[port ")]
        by_port = {}
        for line in loader_lines:
            m = re.match(r"\[port (\d+)\] (.*)", line)
            by_port.setdefault(int(m.group(1)), []).append(m.group(2))
        for port in range(1, 7):
            self.assertEqual(by_port[port], [
                "stand-in loader started with 6 arguments:", "  [%s]" % DRIVER_IMAGE, "  [-v]",
                "  [-usb-]", "  [-vp+]", "  [-s]", "  [%d:9600]" % port,
                "uploaded to port %d" % port])

    def test_progress_lines_on_a_terminal_only(self):
        master, slave = pty.openpty()
        wireload = subprocess.Popen(
            [WIRELOAD] + ports_args(1, 2, 3) + ANSWERS + ["-j", "2", self.loader(SLEEP="1.2",
                                                                             FAIL_PORTS=3), DRIVER_IMAGE],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave,
            env=dict(os.environ, TERM="xterm"))
        os.close(slave)
        out, _ = wireload.communicate(timeout=30)
        screen = b""
        while select.select([master], [], [], 0.5)[0]:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            screen += chunk
        os.close(master)
        self.assertEqual(wireload.returncode, 3)
        for shown in (b"port 3: waiting", b"port 1: running for 1 s", b"port 1: ok",
                      b"port 3: failed with status 1"):
            self.assertIn(shown, screen)
        # Lines redrawn in place; the output itself holds no escape sequence.
        self.assertIn(b"\x1b[3A", screen)
        self.assertNotIn(b"\x1b", out)

    def test_jobs_cap_the_loaders_running_at_once(self):
        run = self.run_wireload(ports_args(*range(1, 7)) + ANSWERS +
                                ["-j", "2", self.loader(SLEEP="0.3"), DRIVER_IMAGE])
        self.assertEqual(run.returncode, 0, run.stderr)
        running = most = 0
        for event in self.journal_lines():
            running += {"start": 1, "end": -1}.get(event[0], 0)
            most = max(most, running)
        self.assertEqual(most, 2)
        self.assertEqual(sum(1 for e in self.journal_lines() if e[0] == "start"), 6)

    def test_logs_hold_only_their_own_ports_lines(self):
        logs = os.path.join(self.dir.name, "logs")
        os.mkdir(logs)
        run = self.run_wireload(ports_args(1, 2, 3) + ANSWERS +
                                ["-log", logs, "-retries", "1",
                                 self.loader(SLEEP="0.1", FAIL_PORTS=2,
                                             FAIL_ONCE=self.dir.name), DRIVER_IMAGE])
        self.assertEqual(run.returncode, 0, run.stderr)
        # The output holds only the results.
        self.assertEqual(len(run.stdout.decode().splitlines()), 4)
        for port in (1, 2, 3):
            with open(os.path.join(logs, "port-%d.log" % port), "rb") as f:
                log = f.read().decode()
            self.assertIn("  [%d:9600]\n" % port, log)
            self.assertIn("uploaded to port %d\n" % port, log)
            others = {1, 2, 3} - {port}
            for other in others:
                self.assertNotIn("%d:9600" % other, log)
                self.assertNotIn("port %d" % other, log)
        with open(os.path.join(logs, "port-2.log")) as f:
            self.assertIn("port 2: upload failed\n--- attempt 2 of 2 ---\n", f.read())

    def test_json_results_one_object_a_port(self):
        logs = os.path.join(self.dir.name, "logs")
        os.mkdir(logs)
        for options in ([], ["-log", logs]):
            with self.subTest(options=options):
                run = self.run_wireload(ports_args(7, 8) + ANSWERS + ["-json"] + options +
                                        [self.loader(FAIL_PORTS=8, FAIL_STATUS=9), DRIVER_IMAGE])
                self.assertEqual(run.returncode, 3)
                path = os.path.join(self.dir.name, "results.jsonl")
                with open(path, "wb") as f:
                    f.write(run.stdout)
                check = subprocess.run([VALIDATE_JSON, "--lines", "wireload-port-result", path],
                                       capture_output=True)
                self.assertEqual(check.returncode, 0, check.stderr.decode())
                objects = [json.loads(line) for line in run.stdout.decode().splitlines()]
                self.assertEqual([(o["port"], o["baud"], o["ok"], o["status"], o["attempts"])
                                  for o in objects], [(7, 9600, True, 0, 1), (8, 9600, False, 9, 1)])
                self.assertEqual([o["log"] for o in objects],
                                 [logs + "/port-7.log", logs + "/port-8.log"] if options
                                 else [None, None])
                # Without logs the loaders' lines go to the diagnostics, still marked.
                if not options:
                    self.assertIn(b"[port 8] port 8: upload failed\n", run.stderr)

    def test_interrupt_stops_every_loader_and_its_group(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                open(self.journal, "w").close()
                wireload = subprocess.Popen(
                    [WIRELOAD] + ports_args(1, 2, 3, 4) + ANSWERS +
                    ["-j", "3", self.loader(SLEEP=30), DRIVER_IMAGE],
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                deadline = time.monotonic() + 10
                while sum(1 for e in self.journal_lines() if e[0] == "child") < 3:
                    self.assertLess(time.monotonic(), deadline, "the loaders did not start")
                    time.sleep(0.02)
                wireload.send_signal(sig)
                out, err = wireload.communicate(timeout=20)
                self.assertEqual(wireload.returncode, 128 + sig, err.decode())
                found, last = self.results(out)
                self.assertEqual(found, {1: ("interrupted", None, 1), 2: ("interrupted", None, 1),
                                         3: ("interrupted", None, 1), 4: ("not started", None, 0)})
                self.assertEqual(last, "4 ports: 0 ok, 0 failed, 3 interrupted, 1 not started")
                pids = [int(e[2]) for e in self.journal_lines() if e[0] in ("start", "child")]
                self.assertEqual(len(pids), 6)
                self.assertEqual([p for p in pids if alive(p)], [])

    def test_file_checked_before_anything_runs(self):
        folder = os.path.join(self.dir.name, "folder")
        os.mkdir(folder)
        cases = [
            ("missing file", os.path.join(self.dir.name, "missing.bin"), "No such file or directory"),
            ("folder", folder, "not a regular file"),
            ("full memory image", MEMORY_IMAGE,
             "Preloaded driver binary file is invalid; A full memory image? Cut the driver image "
             "out first: carvimg FILE 10 driver.bin; nothing"),
        ]
        for name, path, words in cases:
            with self.subTest(name):
                run = self.run_wireload(ports_args(1, 2) + ANSWERS + [self.loader(), path])
                self.assertEqual(run.returncode, 4)
                self.assertEqual(run.stdout, b"")
                err = run.stderr.decode()
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn(words, err)
                self.assertTrue(err.endswith("; nothing was started (-f uploads it anyway)\n"), err)
                self.assertEqual(self.journal_lines(), [])
        run = self.run_wireload(ports_args(1, 2) + ANSWERS + ["-f", self.loader(), MEMORY_IMAGE])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, b"")
        self.assertEqual(sum(1 for e in self.journal_lines() if e[0] == "start"), 2)

    def test_usage_errors_start_nothing(self):
        ports_file = os.path.join(self.dir.name, "ports")
        with open(ports_file, "w") as f:
            f.write("# fixture\n1:9600\n\n2:fast\n")
        cases = [
            ("answers missing", ports_args(1, 2) + ["-usb-"], "-usb+ or -usb-, and -vp+ or -vp-"),
            ("bad ports file line", ["-s", "@" + ports_file] + ANSWERS, ports_file + ":4: not PORT:BAUD: 2:fast"),
            ("no ports file", ["-s", "@" + ports_file + ".missing"] + ANSWERS, "cannot read the ports file"),
            ("no port", ["-json"] + ANSWERS, "no port given"),
            ("no log folder", ports_args(1, 2) + ANSWERS + ["-log", ports_file + ".none"],
             "cannot write the log " + ports_file + ".none/port-1.log"),
        ]
        for name, args, words in cases:
            with self.subTest(name):
                run = self.run_wireload(args + [self.loader(), DRIVER_IMAGE])
                self.assertEqual(run.returncode, 1)
                self.assertIn(words, run.stderr.decode())
                self.assertEqual(self.journal_lines(), [])

    def test_ports_file_and_dry_run(self):
        ports_file = os.path.join(self.dir.name, "ports")
        with open(ports_file, "w") as f:
            f.write("# the fixture's two boards\r\n  3:115200\r\n\n   # spare\n4:9600\n")
        run = self.run_wireload(["-n", "-s", "@" + ports_file] + ANSWERS + [STAND_IN, DRIVER_IMAGE])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.decode().splitlines(), [
            "%s %s -v -usb- -vp+ -s 3:115200" % (STAND_IN, DRIVER_IMAGE),
            "%s %s -v -usb- -vp+ -s 4:9600" % (STAND_IN, DRIVER_IMAGE)])

    def test_one_port_only_warns_and_runs_as_before(self):
        args = ["-s", "1:9600"] + ANSWERS
        warned = self.run_wireload(args + [self.loader(), MEMORY_IMAGE])
        forced = self.run_wireload(["-f"] + args + [self.loader(), MEMORY_IMAGE])
        self.assertEqual(warned.returncode, 0)
        self.assertEqual(warned.stdout, forced.stdout)
        self.assertIn(b"This program will update", warned.stdout)
        self.assertEqual(forced.stderr, b"")
        self.assertEqual(warned.stderr.decode(),
                         "wireload: warning: %s: Driver count 65535 is more than 8; Preloaded driver "
                         "binary file is invalid; A full memory image? Cut the driver image out "
                         "first: carvimg FILE 10 driver.bin\n" % MEMORY_IMAGE)


def alive(pid):
    """True while process `pid` exists and is not a zombie."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
