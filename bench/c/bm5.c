/* BM5: BM4 with a subroutine call. */
#include "bench.h"

/* Times a counting loop with one call per pass; noinline and the empty asm keep the call real. */
__attribute__((noinline)) static void sub(void)
{
    __asm__ volatile("");
}

int main(int argc, char **argv)
{
    double n = (double)bench_size(argc, argv, 1000);
    volatile double k = 0, a = 0;
l30:
    k = k + 1;
    a = k / 2 * 3 + 4 - 5;
    sub();
    if (k < n)
        goto l30;
    printf("CHECKSUM %ld\n", (long)a);
    return 0;
}
