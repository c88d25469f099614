/* BM3: BM2 with real arithmetic on variables. */
#include "bench.h"

int main(int argc, char **argv)
{
    double n = (double)bench_size(argc, argv, 1000);
    volatile double k = 0, a = 0;
l30:
    k = k + 1;
    a = k / k * k + k - k;
    if (k < n)
        goto l30;
    printf("CHECKSUM %ld\n", (long)a);
    return 0;
}
