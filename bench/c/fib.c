/* Recursive Fibonacci through a function. */
#include "bench.h"

/* Calls itself twice for each x above 1; fib(20) takes 21891 calls in all. */
__attribute__((noinline)) static int fib(int x)
{
    if (x < 2)
        return x;
    return fib(x - 1) + fib(x - 2);
}

int main(int argc, char **argv)
{
    printf("CHECKSUM %d\n", fib((int)bench_size(argc, argv, 20)));
    return 0;
}
