"""Sieve of Eratosthenes on an integer array, repeated n times."""
import sys


def main(n):
    s = 8190
    f = [0] * (s + 1)
    t = 0
    for r in range(n):
        c = 0
        for i in range(s + 1):
            f[i] = 1
        for i in range(s + 1):
            if f[i] != 0:
                p = i + i + 3
                for k in range(i + p, s + 1, p):
                    f[k] = 0
                c += 1
        t += c
    print("CHECKSUM", t)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 10)
