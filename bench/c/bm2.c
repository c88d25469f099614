/* BM2: a loop made of an increment and a conditional jump. */
#include "bench.h"

int main(int argc, char **argv)
{
    double n = (double)bench_size(argc, argv, 1000);
    volatile double k = 0;
l30:
    k = k + 1;
    if (k < n)
        goto l30;
    printf("CHECKSUM %.0f\n", k);
    return 0;
}
