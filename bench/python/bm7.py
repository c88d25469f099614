"""BM7: BM6 with an array store in the inner loop."""
import sys


def sub():
    return


def main(n):
    k = 0.0
    m = [0.0] * 6
    while True:
        k = k + 1
        a = k / 2 * 3 + 4 - 5
        sub()
        for l in range(1, 6):
            m[l] = a
        if not k < n:
            break
    print("CHECKSUM", int(m[5]))


main(int(sys.argv[1]) if len(sys.argv) > 1 else 1000)
