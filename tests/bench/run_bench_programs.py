#!/usr/bin/env python3
"""Run every BASIC benchmark program of bench/ at its test size.

Each program is fed to the interpreter on standard input (its numbered lines,
then RUN) with its size line set to the test size of bench/benchmarks.txt, and
must print "CHECKSUM n" with the n that the Python version of the same
benchmark prints for that size. Timing is never checked. A run in which no
benchmark ran (an empty list, or a NAME that is not in it) fails.

Usage: run_bench_programs.py BINARY [NAME...]
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench"))
import benchlib  # noqa: E402

# Generous: the test sizes take milliseconds, but the suite may run under the sanitizers.
TIMEOUT = 300


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[-1])
        return 2
    binary, only = sys.argv[1], sys.argv[2:]
    passed = failed = 0
    benches = benchlib.load_benchmarks()
    unknown = sorted(set(only) - {b.name for b in benches})
    if unknown:
        print("FAIL no benchmark named %s" % ", ".join(unknown))
        return 1
    for bench in benches:
        if only and bench.name not in only:
            continue
        expected = benchlib.python_checksum(bench.name, bench.test, sys.executable)
        try:
            res = subprocess.run([binary, "-q"], input=benchlib.tarvik_input(bench.name, bench.test),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                 errors="replace", timeout=TIMEOUT)
            got = benchlib.read_checksum(res.stdout)
            problem = None
            if got != expected:
                shown = [ln for ln in res.stdout.splitlines() if ln and not ln.startswith(">")]
                problem = "printed %s, want CHECKSUM %d" % (
                    "CHECKSUM %d" % got if got is not None else repr("\n".join(shown[-3:])), expected)
                if res.stderr.strip():
                    problem += "; stderr: " + res.stderr.strip().splitlines()[-1]
            elif res.returncode != 0 or res.stderr:
                problem = "exit status %d; stderr: %s" % (res.returncode, res.stderr.strip())
        except subprocess.TimeoutExpired:
            problem = "no end within %d s" % TIMEOUT
        if problem:
            failed += 1
            print("FAIL %s (size %d): %s" % (bench.name, bench.test, problem))
        else:
            passed += 1
            print("ok   %s (size %d): CHECKSUM %d" % (bench.name, bench.test, expected))
    print("%d passed, %d failed" % (passed, failed))
    if passed + failed == 0:
        print("FAIL no benchmark program ran")
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
