/* String building and slicing on counted strings of at most 255 characters,
   each operation making a new string as a BASIC interpreter does. */
#include <string.h>
#include "bench.h"

/* Builds a 40-letter string each round, joins three slices of it, reverses the result character by
   character and adds a character code, a length and a search position to the checksum. */
typedef struct {
    int len;
    char c[256];
} str;

/* Does not check the room in d; the longest result here is 40 characters. */
static void append(str *d, const str *s)
{
    memcpy(d->c + d->len, s->c, (size_t)s->len);
    d->len += s->len;
}

/* Positions count from 1, and n is cut to what remains: p = 38, n = 15 on 40 characters gives 3. */
static str mid(const str *s, int p, int n)
{
    str r;
    r.len = 0;
    if (p > s->len)
        return r;
    if (n > s->len - p + 1)
        n = s->len - p + 1;
    memcpy(r.c, s->c + p - 1, (size_t)n);
    r.len = n;
    return r;
}

/* Returns a position from 1, or 0 when t does not occur. */
static int instr(const str *s, const str *t)
{
    for (int i = 1; i + t->len - 1 <= s->len; i++)
        if (memcmp(s->c + i - 1, t->c, (size_t)t->len) == 0)
            return i;
    return 0;
}

int main(int argc, char **argv)
{
    long n = bench_size(argc, argv, 100);
    long c = 0;
    str q = {1, "Q"};
    for (long r = 1; r <= n; r++) {
        str s = {0, ""};
        for (long i = 1; i <= 40; i++) {
            str ch = {1, {(char)(65 + (i * 7 + r) % 26)}};
            append(&s, &ch);
        }
        str t = mid(&s, s.len - 15 + 1, 15);
        str m = mid(&s, 11, 15);
        str l = mid(&s, 1, 10);
        append(&t, &m);
        append(&t, &l);
        str u = {0, ""};
        for (int i = t.len; i >= 1; i--) {
            str ch = mid(&t, i, 1);
            append(&u, &ch);
        }
        str a = mid(&u, (int)(r % 40) + 1, 1);
        c += (unsigned char)a.c[0] + u.len + instr(&u, &q);
    }
    printf("CHECKSUM %ld\n", c);
    return 0;
}
