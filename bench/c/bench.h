/* Shared by the C versions of the benchmarks: the size comes from the command
   line so that the compiler cannot fold the work away, and the loop variables
   of the Rugg/Feldman loops are volatile so that every pass is really done. */
#include <stdio.h>
#include <stdlib.h>

static long bench_size(int argc, char **argv, long fallback)
{
    return argc > 1 ? strtol(argv[1], NULL, 10) : fallback;
}
