/* BM8: a power, a natural logarithm and a sine per pass. */
#include <math.h>
#include "bench.h"

int main(int argc, char **argv)
{
    double n = (double)bench_size(argc, argv, 1000);
    volatile double k = 0, a = 0, b = 0, c = 0;
l30:
    k = k + 1;
    a = pow(k, 2);
    b = log(k);
    c = sin(k);
    if (k < n)
        goto l30;
    printf("CHECKSUM %ld\n", (long)(a / k + b + c + 0.5));
    return 0;
}
