/* Mandelbrot set on reals: iterations summed over an n by n grid. */
#include "bench.h"

/* Sums iteration counts over real parts from -2 to 1 and imaginary parts from -1 to 1, upper ends
   excluded. */
int main(int argc, char **argv)
{
    int n = (int)bench_size(argc, argv, 16);
    int m = 50;
    long c = 0;
    for (int y = 0; y < n; y++) {
        double ci = (double)(y * 2) / n - 1;
        for (int x = 0; x < n; x++) {
            double cr = (double)(x * 3) / n - 2;
            double zr = 0, zi = 0, t;
            int i = 0;
            do {
                /* t holds the new real part because zi still needs the old zr. */
                t = zr * zr - zi * zi + cr;
                zi = 2 * zr * zi + ci;
                zr = t;
                i++;
            } while (!(i >= m || zr * zr + zi * zi > 4));
            c += i;
        }
    }
    printf("CHECKSUM %ld\n", c);
    return 0;
}
