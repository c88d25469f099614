"""Mandelbrot set on reals: iterations summed over an n by n grid."""
import sys


def main(n):
    m = 50
    c = 0
    for y in range(n):
        ci = y * 2 / n - 1
        for x in range(n):
            cr = x * 3 / n - 2
            zr = 0.0
            zi = 0.0
            i = 0
            while True:
                t = zr * zr - zi * zi + cr
                zi = 2 * zr * zi + ci
                zr = t
                i += 1
                if i >= m or zr * zr + zi * zi > 4:
                    break
            c += i
    print("CHECKSUM", c)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 16)
