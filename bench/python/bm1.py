"""BM1: an empty FOR loop."""
import sys


def main(n):
    k = 0
    for k in range(1, n + 1):
        pass
    # The BASIC loop leaves its control variable one step past the limit.
    print("CHECKSUM", k + 1)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 1000)
