/* Sieve of Eratosthenes on an integer array, repeated n times. */
#include "bench.h"

/* Counts odd primes, f[i] standing for 2 * i + 3. */
#define S 8190
static int f[S + 1];

int main(int argc, char **argv)
{
    long n = bench_size(argc, argv, 10);
    long t = 0;
    for (long r = 1; r <= n; r++) {
        int c = 0;
        for (int i = 0; i <= S; i++)
            f[i] = 1;
        for (int i = 0; i <= S; i++) {
            if (f[i] == 0)
                continue;
            /* Stepping the index by p skips even multiples: i = 0 gives p = 3 and strikes 3, 6, 9,
               the numbers 9, 15, 21. */
            int p = i + i + 3;
            for (int k = i + p; k <= S; k += p)
                f[k] = 0;
            c++;
        }
        t += c;
    }
    printf("CHECKSUM %ld\n", t);
    return 0;
}
