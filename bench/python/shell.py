"""Shell sort of pseudo-random integers, n rounds of m values."""
import sys


def main(n):
    m = 5000
    a = [0] * (m + 1)
    x = 1
    c = 0
    for r in range(n):
        for i in range(1, m + 1):
            x = (x * 1366 + 150889) % 714025
            a[i] = x
        g = 1
        while True:
            g = 3 * g + 1
            if g > m:
                break
        while True:
            g = g // 3
            for i in range(g + 1, m + 1):
                v = a[i]
                j = i
                while j > g and a[j - g] > v:
                    a[j] = a[j - g]
                    j -= g
                a[j] = v
            if g == 1:
                break
        for i in range(1, m + 1):
            c = (c * 31 + a[i]) % 1000003
    print("CHECKSUM", c)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 1)
