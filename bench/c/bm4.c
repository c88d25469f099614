/* BM4: BM2 with real arithmetic on constants. */
#include "bench.h"

int main(int argc, char **argv)
{
    double n = (double)bench_size(argc, argv, 1000);
    volatile double k = 0, a = 0;
l30:
    k = k + 1;
    a = k / 2 * 3 + 4 - 5;
    if (k < n)
        goto l30;
    printf("CHECKSUM %ld\n", (long)a);
    return 0;
}
