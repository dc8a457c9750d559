#!/usr/bin/env python3
"""The progress count of -all, -check, -set and -apply on a terminal, end to end against the board
simulator, inside a private network namespace (scripts/netns-run).

Standard error is a pseudo-terminal (raw, so the bytes arrive as written) or a pipe; standard
output is always a pipe. What a terminal would show of standard error is worked out from its
carriage returns and compared with the same run's standard error on a pipe.

Environment: BOARDSCOUT_BIN, BOARDSIM_BIN.
"""

import os
import pty
import selectors
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import tty
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "watch"))
from watch_e2e_test import BOARDSCOUT, BOARDSIM, SKIP, Simulator, inside_private_network  # noqa: E402

PROGRESS = b"\rboardscout: boards found: "


def screen(stream):
    """The lines a terminal shows of `stream`: each carriage return goes back to the line's start,
    what follows overwrites; blanks at a line's end are not seen."""
    lines = []
    for raw in stream.split(b"\n"):
        cells = bytearray()
        for i, part in enumerate(raw.split(b"\r")):
            column = 0 if i > 0 else len(cells)
            cells[column:column + len(part)] = part
        lines.append(bytes(cells).rstrip(b" "))
    return lines


def run(args, terminal, interrupt=None):
    """boardscout ARGS with standard error on a pseudo-terminal or a pipe; with `interrupt`, that
    signal once the progress count shows (on a pipe: after 0.5 s). Returns (status, stdout,
    stderr, seconds from the signal to the end)."""
    if terminal:
        master, slave = pty.openpty()
        tty.setraw(slave)
    else:
        master, slave = os.pipe()
    proc = subprocess.Popen([BOARDSCOUT, *args], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    out, err = b"", b""
    signalled = None
    started = time.monotonic()
    with selectors.DefaultSelector() as selector:
        selector.register(proc.stdout, selectors.EVENT_READ)
        selector.register(master, selectors.EVENT_READ)
        while selector.get_map():
            if interrupt and signalled is None and (
                    PROGRESS in err if terminal else time.monotonic() - started > 0.5):
                proc.send_signal(interrupt)
                signalled = time.monotonic()
            if time.monotonic() - started > 60:
                proc.kill()
                raise AssertionError("boardscout %s did not end" % " ".join(args))
            for key, _ in selector.select(0.1):
                try:
                    chunk = os.read(key.fd, 65536)
                except OSError:  # EIO: the terminal's last writer has gone
                    chunk = b""
                if not chunk:
                    selector.unregister(key.fd)
                elif key.fd == master:
                    err += chunk
                else:
                    out += chunk
    proc.stdout.close()
    os.close(master)
    status = proc.wait(10)
    return status, out, err, (time.monotonic() - signalled if signalled else 0)


class Progress(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="progress_e2e_")
        self.sim = None

    def tearDown(self):
        if self.sim:
            self.sim.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def fresh_fleet(self):
        """Twenty boards as the simulator starts them, so that every run changes the same."""
        if self.sim:
            self.sim.stop()
        self.sim = Simulator(self.folder, ["--boards", "20"])

    def test_progress_on_a_terminal_only_and_cleared_stdout_unchanged(self):
        apply_file = os.path.join(self.folder, "fleet.csv")
        with open(apply_file, "wb") as f:
            f.write(b"mac,ip,netmask,dhcp,gateway,dns,name,domain,security,conflict\r\n" +
                    b"".join(b"0200000000%02x,,,,,,moved-%d,,,\r\n" % (n, n) for n in (3, 7, 12)))
        # (arguments, whether the count shows boards changed)
        modes = [
            (["-all"], False),
            (["-check", "-json"], False),
            (["-mac", "020000000001", "-set", "name=renamed"], True),
            (["-apply", apply_file], True),
        ]
        for args, changing in modes:
            with self.subTest(args=args):
                self.fresh_fleet()
                status, out, err, _ = run(args, terminal=True)
                self.fresh_fleet()
                piped = run(args, terminal=False)
                self.fresh_fleet()
                quiet = run([*args, "-q"], terminal=True)
                self.assertEqual((status, out), piped[:2])
                self.assertEqual((status, out), quiet[:2])
                self.assertIn(PROGRESS, err)
                self.assertEqual(b", changed: " in err, changing)
                # Shown in place and blanked: the terminal ends up with the lines a pipe gets.
                self.assertEqual(screen(err), screen(piped[2]))
                self.assertNotIn(b"\r", piped[2])
                self.assertEqual(quiet[2], piped[2])

    def test_interrupt_writes_nothing_and_clears_the_count(self):
        self.fresh_fleet()
        for args, terminal, number in [(["-all", "-json"], True, signal.SIGINT),
                                       (["-check", "-csv"], False, signal.SIGTERM)]:
            with self.subTest(args=args, signal=number):
                status, out, err, seconds = run(args, terminal, interrupt=number)
                self.assertEqual(status, 128 + number)
                self.assertEqual(out, b"")
                self.assertEqual(screen(err), [b"boardscout: interrupted before every board was "
                                               b"read; nothing written", b""])
                self.assertLess(seconds, 2)


if __name__ == "__main__":
    if not inside_private_network():
        print("not inside a private network namespace: run through scripts/netns-run",
              file=sys.stderr)
        sys.exit(SKIP)
    for path, what in [(BOARDSCOUT, "BOARDSCOUT_BIN"), (BOARDSIM, "BOARDSIM_BIN")]:
        if not path or not os.path.exists(path):
            print("%s is missing (%r)" % (what, path), file=sys.stderr)
            sys.exit(1)
    unittest.main()
