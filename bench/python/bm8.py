"""BM8: a power, a natural logarithm and a sine per pass."""
import math
import sys


def main(n):
    k = 0.0
    while True:
        k = k + 1
        a = k ** 2
        b = math.log(k)
        c = math.sin(k)
        if not k < n:
            break
    print("CHECKSUM", int(a / k + b + c + 0.5))


main(int(sys.argv[1]) if len(sys.argv) > 1 else 1000)
