"""BM4: BM2 with real arithmetic on constants."""
import sys


def main(n):
    k = 0.0
    while True:
        k = k + 1
        a = k / 2 * 3 + 4 - 5
        if not k < n:
            break
    print("CHECKSUM", int(a))


main(int(sys.argv[1]) if len(sys.argv) > 1 else 1000)
