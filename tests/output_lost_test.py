#!/usr/bin/env python3
"""output_lost_test.py BIN_DIR SOURCE_DIR WORK_DIR [--boardscout BOARDSIM]
                         [--wine WINE_RUN WINE_PREFIX]

Every program, with its standard output lost three ways: a full device (/dev/full), a pipe whose
reader has gone while SIGPIPE is ignored, and a closed standard output. Each run must end with
status 74 and the one line "<program>: cannot write the output: <reason>" on standard error.
Beside the table: SIGPIPE at its default action still ends the program, and a closed standard
output that nothing was printed on is no failure.

drvlens, carvimg and wireload by default; with --boardscout, boardscout alone, against the board
simulator BOARDSIM (the Linux one), inside the private network namespace of scripts/netns-run
(77 when run anywhere else). Where -set or -apply sent a change, the line says the boards were
changed.

With --wine, the Windows programs (BIN_DIR/<program>.exe) run under Wine through WINE_RUN in the
prefix WINE_PREFIX (boardscout.exe with --netns-only); their standard error ends lines with CR LF.
"""

import os
import signal
import subprocess
import sys
import time

OUTPUT_LOST = 74

REASONS = {
    "full device": "No space left on device",
    "closed pipe, SIGPIPE ignored": "Broken pipe",
    "closed standard output": "Bad file descriptor",
}

failures = []


def fail(label, text):
    failures.append(f"{label}: {text}")
    print(f"FAIL: {label}: {text}")


class Runner:
    def __init__(self, bin_dir, wine):
        self.bin_dir = bin_dir
        self.wine = wine

    def command(self, program, args):
        if self.wine:
            wine_run, prefix = self.wine
            # boardscout.exe's sockets live in a wineserver started inside this namespace.
            guard = ["--netns-only"] if program == "boardscout" else []
            return ([wine_run] + guard + ["--prefix", prefix,
                                          os.path.join(self.bin_dir, program + ".exe")] + args)
        return [os.path.join(self.bin_dir, program)] + args

    def run(self, program, args, destination, cwd):
        """Runs the program with its standard output at `destination`; returns (status, stderr).
        A status below 0 is the signal that ended the program."""
        command = self.command(program, args)
        environment = dict(os.environ, WINEDEBUG="-all")
        common = dict(stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=cwd, env=environment,
                      timeout=120)
        if destination == "full device":
            with open("/dev/full", "wb") as full:
                done = subprocess.run(command, stdout=full, **common)
        elif destination in ("closed pipe, SIGPIPE ignored", "closed pipe, SIGPIPE default"):
            reader, writer = os.pipe()
            os.close(reader)
            # Python ignores SIGPIPE; without restoring, the program starts with it ignored too.
            restore = destination.endswith("default")
            try:
                done = subprocess.run(command, stdout=writer, restore_signals=restore, **common)
            finally:
                os.close(writer)
        elif destination == "closed standard output":
            done = subprocess.run(command, stdout=subprocess.DEVNULL,
                                  preexec_fn=lambda: os.close(1), **common)
        else:
            raise ValueError(destination)
        stderr = done.stderr.decode("utf-8", "replace")
        if self.wine:
            stderr = "".join(line for line in stderr.splitlines(keepends=True)
                             if not line.startswith("wine: ")).replace("\r\n", "\n")
        return done.returncode, stderr


def expect(label, status, stderr, want_status, want_stderr):
    if status != want_status:
        fail(label, f"exit status {status}, expected {want_status} (stderr: {stderr!r})")
    elif stderr != want_stderr:
        fail(label, f"standard error {stderr!r}, expected {want_stderr!r}")
    else:
        print(f"checked: {label}")


def lost_line(program, destination, consequence=None):
    line = f"{program}: cannot write the output: {REASONS[destination]}"
    return line + (f"; {consequence}" if consequence else "") + "\n"


def check_table(runner, rows, work):
    for program, args, consequence in rows:
        for destination in REASONS:
            arguments = args() if callable(args) else args
            label = f"{program} {' '.join(arguments)} ({destination})"
            status, stderr = runner.run(program, arguments, destination, work)
            expect(label, status, stderr, OUTPUT_LOST, lost_line(program, destination, consequence))


def inside_private_namespace():
    here = os.readlink("/proc/self/ns/net")
    return os.environ.get("BOARDSCOUT_NETNS") == here


def start_simulator(boardsim, work):
    out_path = os.path.join(work, "sim.out")
    simulator = subprocess.Popen(
        [boardsim, "--log", os.path.join(work, "sim.log"), "--idle-exit", "300"],
        stdout=open(out_path, "wb"), stderr=subprocess.DEVNULL)
    for _ in range(200):
        if os.path.getsize(out_path) > 0:
            return simulator
        time.sleep(0.05)
    simulator.kill()
    raise RuntimeError("the board simulator did not start")


def check_boardscout(runner, boardsim, work):
    if not inside_private_namespace():
        print("not inside a private network namespace: run through scripts/netns-run")
        return 77
    simulator = start_simulator(boardsim, work)
    try:
        changed = "the boards were changed, but the record of the changes was lost"
        board = "0090c2010b0c"
        names = iter(range(1, 1000))

        # Every change row sets a name the board does not have yet, so a set request goes out.
        def set_name():
            return ["-mac", board, "-set", f"name=lost-{next(names)}"]

        def apply_file():
            number = next(names)
            path = os.path.join(work, f"apply-{number}.csv")
            with open(path, "w") as table:
                table.write(f"mac,name\n{board},lost-{number}\n")
            return ["-apply", path]

        rows = [
            ("boardscout", ["--help"], None),
            ("boardscout", ["-ip"], None),
            ("boardscout", ["-all", "-csv"], None),
            ("boardscout", ["-all", "-json"], None),
            ("boardscout", ["-mac", board, "-set", "name=unsent", "-dry-run"], None),
            ("boardscout", set_name, changed),
            ("boardscout", apply_file, changed),
        ]
        check_table(runner, rows, work)
    finally:
        simulator.terminate()
        simulator.wait()
    return None


def main():
    arguments = sys.argv[1:]
    wine = None
    if "--wine" in arguments:
        at = arguments.index("--wine")
        wine = (os.path.abspath(arguments[at + 1]), os.path.abspath(arguments[at + 2]))
        del arguments[at:at + 3]
    boardsim = None
    if "--boardscout" in arguments:
        at = arguments.index("--boardscout")
        boardsim = os.path.abspath(arguments[at + 1])
        del arguments[at:at + 2]
    bin_dir, source_dir, work = (os.path.abspath(a) for a in arguments)
    os.makedirs(work, exist_ok=True)
    runner = Runner(bin_dir, wine)
    if boardsim:
        skipped = check_boardscout(runner, boardsim, work)
        return skipped if skipped is not None else verdict()
    example = os.path.join(source_dir, "samples", "example.bin")
    memory = os.path.join(source_dir, "samples", "memory", "board-memory.img")

    # Each prints on standard output, whether it succeeds or refuses.
    rows = [
        ("drvlens", ["--help"], None),
        ("drvlens", [example], None),
        ("drvlens", ["--json", example], None),
        ("drvlens", ["--json", "no-such.bin"], None),
        ("carvimg", ["--version"], None),
        ("carvimg", [], None),
        ("carvimg", ["no-such.img", "10", "driver.bin"], None),
        ("wireload", ["--help"], None),
        # A driver image, so that the image check adds no warning of its own.
        ("wireload", ["-n", "-s", "1:9600", "-usb-", "-vp+", "loader", example], None),
        ("wireload", ["-n", "-s", "1:9600", "-s", "2:9600", "-usb-", "-vp+", "loader", example],
         None),
        ("wireload", ["-s", "1:9600"], None),
    ]
    check_table(runner, rows, work)

    if not wine:
        # SIGPIPE keeps its default action: the program ends by it, as a pipeline expects.
        status, stderr = runner.run("drvlens", [example], "closed pipe, SIGPIPE default", work)
        expect("drvlens (closed pipe, SIGPIPE default)", status, stderr, -signal.SIGPIPE, "")

    # Nothing printed, nothing lost: a closed standard output is no failure of a silent copy.
    status, stderr = runner.run("carvimg", [memory, "10", "driver.bin"], "closed standard output",
                                work)
    expect("carvimg copy (closed standard output)", status, stderr, 0, "")
    return verdict()


def verdict():
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
