"""Recursive Fibonacci through a function."""
import sys


def fib(x):
    if x < 2:
        return x
    return fib(x - 1) + fib(x - 2)


print("CHECKSUM", fib(int(sys.argv[1]) if len(sys.argv) > 1 else 20))
