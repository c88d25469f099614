/* BM1: an empty FOR loop on a real control variable. */
#include "bench.h"

int main(int argc, char **argv)
{
    double n = (double)bench_size(argc, argv, 1000);
    volatile double k;
    for (k = 1; k <= n; k = k + 1) {
    }
    printf("CHECKSUM %.0f\n", k);
    return 0;
}
