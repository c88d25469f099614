"""BM3: BM2 with real arithmetic on variables."""
import sys


def main(n):
    k = 0.0
    while True:
        k = k + 1
        a = k / k * k + k - k
        if not k < n:
            break
    print("CHECKSUM", int(a))


main(int(sys.argv[1]) if len(sys.argv) > 1 else 1000)
