/* Shell sort of pseudo-random integers, n rounds of M values. */
#include "bench.h"

/* Fills a[1..M] from a congruential generator, sorts it by gapped insertion and folds it into an
   order-dependent checksum; x carries over between rounds. */
#define M 5000
static int a[M + 1];

int main(int argc, char **argv)
{
    long n = bench_size(argc, argv, 1);
    long x = 1, c = 0;
    for (long r = 1; r <= n; r++) {
        for (int i = 1; i <= M; i++) {
            x = (x * 1366 + 150889) % 714025;
            a[i] = (int)x;
        }
        /* g climbs through 4, 13, 40 to 9841, the first above 5000; dividing by 3 then gives 3280
           down to 1. */
        int g = 1;
        do
            g = 3 * g + 1;
        while (!(g > M));
        do {
            g = g / 3;
            for (int i = g + 1; i <= M; i++) {
                int v = a[i], j = i;
                while (j > g && a[j - g] > v) {
                    a[j] = a[j - g];
                    j -= g;
                }
                a[j] = v;
            }
        } while (g != 1);
        for (int i = 1; i <= M; i++)
            c = (c * 31 + a[i]) % 1000003;
    }
    printf("CHECKSUM %ld\n", c);
    return 0;
}
