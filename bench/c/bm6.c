/* BM6: BM5 with an inner FOR loop. */
#include "bench.h"

/* Times a call and an inner loop of five empty turns per pass; the volatile counter l keeps those
   turns from being removed. */
__attribute__((noinline)) static void sub(void)
{
    __asm__ volatile("");
}

int main(int argc, char **argv)
{
    double n = (double)bench_size(argc, argv, 1000);
    volatile double k = 0, a = 0, l;
    volatile double m[6];
    (void)m;
l30:
    k = k + 1;
    a = k / 2 * 3 + 4 - 5;
    sub();
    for (l = 1; l <= 5; l = l + 1) {
    }
    if (k < n)
        goto l30;
    printf("CHECKSUM %ld\n", (long)a);
    return 0;
}
