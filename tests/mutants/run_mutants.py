#!/usr/bin/env python3
"""Applies the one-line mutants of tests/mutants/*.txt one at a time and
reports those that no test catches.

Each mutant is put into the tree alone, the build in build-mutants/ (no
sanitizers, so a rebuild is quick) is brought up to date, and the tests run:
first the suite of the mutated file's folder, then, if that passed, every
other test. The first failing test ends the run of that mutant. The file is
put back from a saved copy after every mutant, on Ctrl-C, on an error and on
SIGTERM; a copy left by a run that was killed outright is put back at the
start of the next run. The format of the mutant files is in their header
comments and in docs/testing.md.
"""

import argparse
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MUTANTS_DIR = os.path.join(TOP, "tests", "mutants")
BUILD = os.path.join(TOP, "build-mutants")
# The mutated file's original while a mutant is in the tree: a run killed
# with SIGKILL leaves it here, and the next run puts it back first.
IN_FLIGHT = os.path.join(BUILD, "mutant-in-flight")
SEPARATOR = " | "
QUICK_EVERY = 10
PASS_RATIO = 0.90
# A mutant whose tests run longer than this is counted as caught: it made
# something hang, and a hang fails the real test run as well.
TEST_RUN_LIMIT_S = 600


class Mutant:
    def __init__(self, source, lineno, path, original, replacement, breaks):
        self.source = source          # the .txt file and line that hold it
        self.lineno = lineno
        self.path = path
        self.original = original
        self.replacement = replacement
        self.breaks = breaks

    def where(self):
        return "%s:%d" % (os.path.relpath(self.source, TOP), self.lineno)

    def describe(self):
        return "%s  %s: %r -> %r  (%s)" % (self.where(), self.path, self.original,
                                          self.replacement, self.breaks)


def split_fields(line):
    """Splits at every " | " (so " | | " leaves an empty field between). Two
    escapes: \\| for a "|" that does not separate, \\N for a line feed (a
    text that spans lines). Every other character, a backslash too, stands
    for itself, so source text is copied as it is ("\\n" in a C string
    stays "\\n")."""
    fields, cur, i = [], [], 0
    while i < len(line):
        if line.startswith("\\|", i):
            cur.append("|")
            i += 2
        elif line.startswith("\\N", i):
            cur.append("\n")
            i += 2
        elif line.startswith(SEPARATOR, i):
            fields.append("".join(cur))
            cur = []
            # The separator's last blank may start the next one.
            i += len(SEPARATOR) - 1
            if not line.startswith(SEPARATOR, i):
                i += 1
        else:
            cur.append(line[i])
            i += 1
    fields.append("".join(cur))
    return fields


def load_mutants():
    mutants, errors = [], []
    for name in sorted(os.listdir(MUTANTS_DIR)):
        if not name.endswith(".txt"):
            continue
        source = os.path.join(MUTANTS_DIR, name)
        with open(source, encoding="utf-8") as f:
            for lineno, raw in enumerate(f, 1):
                line = raw.rstrip("\n")
                if not line.strip() or line.lstrip().startswith("#"):
                    continue
                fields = split_fields(line)
                if len(fields) != 4 or not all(fields[:2]) or not fields[3]:
                    errors.append("%s:%d: want 'file | original | replacement | what it breaks'"
                                  % (os.path.relpath(source, TOP), lineno))
                    continue
                mutants.append(Mutant(source, lineno, *fields))
    return mutants, errors


def first_suite(path):
    """The ctest label of the suite that tests the mutated file's folder."""
    parts = path.split("/")
    if parts[0] == "src" and len(parts) > 2:
        if parts[1] == "os" and parts[2] == "ipc":
            return "^os_ipc_tests$"
        if parts[1] == "core":
            return "^core_tests$|^core_plugin_tests$"
        return "^%s_tests$" % parts[1]
    if parts[0] in ("sim", "tools"):
        return "^%s_tests$|^e2e$" % parts[0]
    return None


def check(mutant):
    """Why the mutant cannot be applied, or None."""
    target = os.path.join(TOP, mutant.path)
    if not os.path.isfile(target):
        return "file not found"
    with open(target, "rb") as f:
        count = f.read().count(mutant.original.encode())
    if count != 1:
        return "original text found %d times" % count
    if mutant.original == mutant.replacement:
        return "replacement equals the original"
    return None


def sha(data):
    return hashlib.sha256(data).hexdigest()


class Tree:
    """Puts a mutant into a file and the file back as it was."""

    def __init__(self):
        self.path = None
        self.saved = None
        self.touched = {}             # path -> hash of the content before the run

    def recover(self):
        if not os.path.exists(IN_FLIGHT):
            return
        with open(IN_FLIGHT, "rb") as f:
            name, _, data = f.read().partition(b"\n")
        target = os.path.join(TOP, name.decode())
        with open(target, "wb") as f:
            f.write(data)
        os.unlink(IN_FLIGHT)
        print("mutants: put back %s, left mutated by a run that was killed" % name.decode())

    def apply(self, mutant):
        problem = check(mutant)
        if problem:
            return problem
        target = os.path.join(TOP, mutant.path)
        with open(target, "rb") as f:
            data = f.read()
        original = mutant.original.encode()
        with open(IN_FLIGHT + ".tmp", "wb") as f:
            f.write(mutant.path.encode() + b"\n" + data)
        os.replace(IN_FLIGHT + ".tmp", IN_FLIGHT)
        self.touched.setdefault(mutant.path, sha(data))
        self.path, self.saved = target, data
        with open(target, "wb") as f:
            f.write(data.replace(original, mutant.replacement.encode()))
        return None

    def restore(self):
        if self.path is None:
            return
        with open(self.path, "wb") as f:
            f.write(self.saved)
        os.unlink(IN_FLIGHT)
        self.path = self.saved = None

    def verify(self):
        """Every file a mutant touched holds what it held before the run."""
        bad = []
        for path, digest in self.touched.items():
            with open(os.path.join(TOP, path), "rb") as f:
                if sha(f.read()) != digest:
                    bad.append(path)
        return bad


def run(cmd, log, limit=None):
    """Runs cmd with its output in log; returns its status, or None when it
    ran past limit (its whole process group is ended then)."""
    with open(log, "ab") as out:
        out.write(("\n$ %s\n" % " ".join(cmd)).encode())
        out.flush()
        proc = subprocess.Popen(cmd, cwd=BUILD, stdout=out, stderr=subprocess.STDOUT,
                                start_new_session=True)
        try:
            return proc.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            return None
        except BaseException:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            raise


def build(jobs, log):
    return run(["cmake", "--build", BUILD, "-j", str(jobs)], log) == 0


def ctest(jobs, log, selection):
    cmd = ["ctest", "-j", str(jobs), "--stop-on-failure", "--timeout", "120"] + selection
    status = run(cmd, log, TEST_RUN_LIMIT_S)
    if status is None:
        return "timeout"
    return "pass" if status == 0 else "fail"


def test_mutant(mutant, jobs, log):
    """'caught', 'caught (time-out)' or 'survived'."""
    label = first_suite(mutant.path)
    stages = [["-L", label], ["-LE", label]] if label else [[]]
    for selection in stages:
        result = ctest(jobs, log, selection)
        if result == "fail":
            return "caught"
        if result == "timeout":
            return "caught (time-out)"
    return "survived"


def main():
    parser = argparse.ArgumentParser(prog="run.sh mutants",
                                     description="one-line mutants of the daemon's decisions")
    parser.add_argument("-R", dest="pattern", help="only mutants whose line matches this regex")
    parser.add_argument("--quick", action="store_true",
                        help="every %dth mutant in file order (the CI subset)" % QUICK_EVERY)
    parser.add_argument("-j", dest="jobs", type=int,
                        default=int(os.environ.get("ORVANE_JOBS", os.cpu_count() or 2)))
    parser.add_argument("--list", action="store_true", help="print the selected mutants and stop")
    args = parser.parse_args()

    mutants, errors = load_mutants()
    for e in errors:
        print("mutants: " + e, file=sys.stderr)
    if errors:
        return 2
    if args.quick:
        mutants = mutants[::QUICK_EVERY]
    if args.pattern:
        rx = re.compile(args.pattern)
        mutants = [m for m in mutants if rx.search(m.describe())]
    # A mutant kept on purpose though no test here can tell it apart is
    # listed, never run or counted.
    equivalent = [m for m in mutants if "equivalent:" in m.breaks]
    mutants = [m for m in mutants if "equivalent:" not in m.breaks]
    if args.list:
        for m in equivalent:
            print("EQUIVALENT %s" % m.describe())
        stale = 0
        for m in mutants:
            problem = check(m)
            stale += problem is not None
            print("%s%s" % ("STALE (%s) " % problem if problem else "", m.describe()))
        print("mutants: %d listed, %d stale" % (len(mutants), stale))
        return 1 if stale else 0
    if not mutants:
        print("mutants: none selected", file=sys.stderr)
        return 2

    os.makedirs(BUILD, exist_ok=True)
    tree = Tree()

    def on_signal(signum, _frame):
        raise KeyboardInterrupt("signal %d" % signum)
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGHUP, on_signal)

    log = os.path.join(BUILD, "mutants.log")
    open(log, "w").close()
    caught = survived = failed = stale = 0
    bad = []
    try:
        tree.recover()
        print("mutants: building %s (log in %s)" % (os.path.relpath(BUILD, TOP), os.path.relpath(log, TOP)))
        if run(["cmake", "-S", TOP, "-B", BUILD, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                "-DORVANE_SANITIZE=OFF", "-DORVANE_TSAN=OFF"], log) != 0 or not build(args.jobs, log):
            print("mutants: the unmutated tree does not build", file=sys.stderr)
            return 2
        # Mutants are only worth counting against a green tree.
        if ctest(args.jobs, log, []) != "pass":
            print("mutants: the unmutated tree fails its tests (see %s)" % log, file=sys.stderr)
            return 2
        for n, m in enumerate(mutants, 1):
            started = time.monotonic()
            problem = tree.apply(m)
            if problem:
                stale += 1
                print("STALE     %s: %s" % (m.describe(), problem))
                continue
            try:
                if not build(args.jobs, log):
                    failed += 1
                    outcome = "no build"
                else:
                    outcome = test_mutant(m, args.jobs, log)
            finally:
                tree.restore()
            if outcome.startswith("caught"):
                caught += 1
            elif outcome == "survived":
                survived += 1
            seconds = time.monotonic() - started
            if outcome == "survived" or outcome == "no build":
                print("%-9s %s" % ("SURVIVED" if outcome == "survived" else "NO BUILD", m.describe()), flush=True)
            else:
                print("[%d/%d] %s %s (%.0f s)" % (n, len(mutants), outcome, m.where(), seconds), flush=True)
    except KeyboardInterrupt as e:
        print("mutants: interrupted (%s); the tree is put back" % (e or "Ctrl-C"), file=sys.stderr)
        return 130
    finally:
        tree.restore()
        bad = tree.verify()
        if bad:
            print("mutants: NOT put back as before: %s" % ", ".join(bad), file=sys.stderr)
    if bad:
        return 2
    # Leave the build matching the tree again.
    build(args.jobs, log)

    if equivalent:
        print("mutants: %d kept as equivalent, not run" % len(equivalent))
    total = len(mutants)
    print("mutants: %d of %d caught (%d survived, %d failed to build, %d stale)"
          % (caught, total, survived, failed, stale))
    return 0 if caught >= PASS_RATIO * total else 1


if __name__ == "__main__":
    sys.exit(main())
