#!/usr/bin/env python3
"""--speaker=FILE.wav through the stream interface: the recorded tone's
pitch by its zero crossings and its length in timer ticks, on the virtual
clock and on the host's own; INKEY('s time-out on the host's clock; a file
that cannot be written.

Usage: speaker_wav_test.py BINARY
"""
import os
import struct
import subprocess
import sys
import tempfile
import time
import wave

INPUT_HZ = 1193182
TICK = 65536 / INPUT_HZ  # seconds


def run(binary, typed, env_extra=None, args=()):
    env = dict(os.environ)
    env.pop("TARVIK_TIMER", None)
    env.update(env_extra or {})
    start = time.monotonic()
    p = subprocess.run([binary, "-q", *args], input=typed.encode(), capture_output=True,
                       env=env, timeout=60)
    return p, time.monotonic() - start


def samples(path):
    with wave.open(path) as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (1, 2, 44100)
        n = w.getnframes()
        return list(struct.unpack("<%dh" % n, w.readframes(n)))


def tone(data):
    """The first and last sounding sample and the number of sign changes between."""
    sounding = [i for i, v in enumerate(data) if v != 0]
    if not sounding:
        return None
    crossings, sign = 0, 0
    for v in data[sounding[0]:sounding[-1] + 1]:
        if v:
            s = 1 if v > 0 else -1
            crossings += sign != 0 and s != sign
            sign = s
    return sounding[0], sounding[-1], crossings


def check_tone(binary, env, low_ticks, high_ticks, failures, name, from_file=False):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "out.wav")
        typed, args = "SOUND 1,-15,53,20\n", ["--speaker=" + path]
        if from_file:
            # Run and leave: the queued notes play out before the end.
            text, tune = os.path.join(d, "TUNE.TXT"), os.path.join(d, "TUNE.TVK")
            with open(text, "w") as f:
                f.write("10 SOUND 1,-15,53,20\n")
            subprocess.run([binary, "--convert=tokenised", text, tune], check=True)
            typed, args = "", args + [tune]
        p, _ = run(binary, typed, env, args)
        if p.returncode != 0 or p.stderr:
            failures.append("%s: status %d, stderr %r" % (name, p.returncode, p.stderr))
            return
        data = samples(path)
    found = tone(data)
    if not found:
        failures.append("%s: no tone recorded" % name)
        return
    first, last, crossings = found
    seconds = (last + 1 - first) / 44100
    ticks = seconds / TICK
    hz = crossings / 2 / seconds
    want_hz = INPUT_HZ / 4512
    if abs(hz - want_hz) > want_hz * 0.005:
        failures.append("%s: %.2f Hz, expected %.2f" % (name, hz, want_hz))
    if not low_ticks <= ticks <= high_ticks:
        failures.append("%s: the tone lasts %.3f ticks" % (name, ticks))
    # A square wave: high for half of each period, low for the other half.
    body = data[first:last + 1]
    high = sum(1 for v in body if v > 0)
    low = sum(1 for v in body if v < 0)
    if abs(high - low) > len(body) * 0.01:
        failures.append("%s: %d samples high, %d low" % (name, high, low))
    if any(data[last + 1:]):
        failures.append("%s: the speaker does not end silent" % name)


def main():
    binary = os.path.abspath(sys.argv[1])
    failures = []
    # The virtual clock: the SOUND comes just after a tick, the note ends at
    # the 21st, to the sample.
    check_tone(binary, {"TARVIK_TIMER": "virtual"}, 21 - 1 / 1200, 21 + 1 / 1200, failures,
               "virtual clock")
    check_tone(binary, {"TARVIK_TIMER": "virtual"}, 21 - 1 / 1200, 21 + 1 / 1200, failures,
               "program run by -q", from_file=True)
    # The host's clock: the SOUND comes anywhere between two ticks.
    check_tone(binary, {}, 20 - 0.1, 21 + 0.1, failures, "host clock")

    # INKEY(100): (2 x 100) div 11 = 18 ticks from a counter started at 0,
    # the first tick anywhere within a tick period: 17 to 18 tick periods.
    p, seconds = run(binary, "A=INKEY(100):PRINT A\n")
    if "        -1\n" not in p.stdout.decode() or not 17 * TICK - 0.02 <= seconds <= 18 * TICK + 0.3:
        failures.append("INKEY(100): %r after %.3f s" % (p.stdout, seconds))

    # A recording that cannot be made is said so, before anything runs.
    p, _ = run(binary, "PRINT 1\n", None, ["--speaker=/nonexistent/dir/out.wav"])
    if p.returncode != 3 or p.stdout or p.stderr.decode().count("\n") != 1:
        failures.append("unwritable file: status %d, %r %r" % (p.returncode, p.stdout, p.stderr))

    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
