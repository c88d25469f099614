"""BM2: a loop made of an increment and a conditional jump."""
import sys


def main(n):
    k = 0.0
    while True:
        k = k + 1
        if not k < n:
            break
    print("CHECKSUM", int(k))


main(int(sys.argv[1]) if len(sys.argv) > 1 else 1000)
