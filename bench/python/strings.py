"""String building and slicing (positions counted from 1 as in BASIC)."""
import sys


def main(n):
    c = 0
    for r in range(1, n + 1):
        s = ""
        for i in range(1, 41):
            s = s + chr(65 + (i * 7 + r) % 26)
        t = s[-15:] + s[10:25] + s[:10]
        u = ""
        for i in range(len(t), 0, -1):
            u = u + t[i - 1:i]
        p = r % 40 + 1
        c = c + ord(u[p - 1:p]) + len(u) + (u.find("Q") + 1)
    print("CHECKSUM", c)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 100)
