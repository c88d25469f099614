"""Shared by bench/run and the test that runs the benchmark programs.

Knows the benchmark list (bench/benchmarks.txt), where each dialect's program
lives, how to set a program's size, how to start it, and how to read the
checksum that it prints.
"""

import os
import re
import shutil
import subprocess

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
MANIFEST = os.path.join(BENCH_DIR, "benchmarks.txt")

# Every program prints one line "CHECKSUM n" (a dialect may pad the number
# with blanks). Our interpreter echoes the program lines it is fed after a ">"
# prompt, so an echoed PRINT line never matches.
CHECKSUM_RE = re.compile(r"^CHECKSUM +(-?\d+) *$", re.MULTILINE)

# The line that holds a BASIC program's size: line 10 in the numbered
# dialects ("10 N=1000", "10 N%=1000", "10 N = 1000"), the first line in
# yabasic ("n = 1000").
_NUMBERED_SIZE_RE = re.compile(r"^(10 +[A-Za-z][A-Za-z0-9_]*%? *= *)(\d+)( *)$", re.MULTILINE)
_YABASIC_SIZE_RE = re.compile(r"\A([a-z][a-z0-9_]* *= *)(\d+)( *)$", re.MULTILINE)


class Benchmark:
    def __init__(self, name, size, quick, test, what):
        self.name = name
        self.size = size
        self.quick = quick
        self.test = test
        self.what = what


def load_benchmarks(path=MANIFEST):
    """The benchmarks in table order: name, full size, quick size, test size, description."""
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, 4)
            if len(parts) < 4:
                raise ValueError("bad line in %s: %r" % (path, line))
            name, size, quick, test = parts[0], int(parts[1]), int(parts[2]), int(parts[3])
            out.append(Benchmark(name, size, quick, test, parts[4] if len(parts) > 4 else ""))
    return out


def source_path(impl, name):
    ext = {"tarvik": "bas", "bwbasic": "bas", "yabasic": "yab", "python": "py", "c": "c"}[impl]
    return os.path.join(BENCH_DIR, impl, "%s.%s" % (name, ext))


def set_size(text, size, dialect):
    """The program text with its size line set to size."""
    regex = _YABASIC_SIZE_RE if dialect == "yabasic" else _NUMBERED_SIZE_RE
    new, count = regex.subn(lambda m: "%s%d%s" % (m.group(1), size, m.group(3)), text, count=1)
    if count != 1:
        raise ValueError("no size line found in the %s program" % dialect)
    return new


def tarvik_input(name, size):
    """What to feed our interpreter on standard input: the numbered lines, then RUN."""
    with open(source_path("tarvik", name), encoding="ascii") as f:
        text = f.read()
    text = set_size(text, size, "tarvik")
    if not text.endswith("\n"):
        text += "\n"
    return text + "RUN\n"


def write_basic(impl, name, size, workdir):
    """Write the sized program of a BASIC peer into workdir and return its path."""
    with open(source_path(impl, name), encoding="ascii") as f:
        text = f.read()
    path = os.path.join(workdir, "%s-%s.%s" % (impl, name, "yab" if impl == "yabasic" else "bas"))
    with open(path, "w", encoding="ascii") as f:
        f.write(set_size(text, size, impl))
    return path


def compile_c(name, workdir, cc="gcc"):
    """Compile the C version with -O2 into workdir and return the executable's path."""
    exe = os.path.join(workdir, "c-" + name)
    cmd = [cc, "-O2", "-ffp-contract=off", "-o", exe, source_path("c", name), "-lm"]
    subprocess.run(cmd, check=True)
    return exe


def read_checksum(output):
    """The checksum a program printed, or None. Carriage returns are ignored."""
    found = CHECKSUM_RE.findall(output.replace("\r", ""))
    return int(found[-1]) if found else None


def python_checksum(name, size, python=None):
    """Run the Python version at the given size and return its checksum (the reference)."""
    python = python or shutil.which("python3") or "python3"
    res = subprocess.run([python, source_path("python", name), str(size)],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True)
    value = read_checksum(res.stdout)
    if value is None:
        raise RuntimeError("the Python version of %s printed no checksum" % name)
    return value
