#!/usr/bin/env python3
"""Prints reference values of the subtractive random-number generator for the
tests of tests/numerics/ranlib_routines_test.cpp.

Published source: D. E. Knuth, The Art of Computer Programming, Vol. 2,
Seminumerical Algorithms, 2nd ed. (1981), section 3.6, the routines IN55
(initialisation) and IRN55 (one pass that replaces all 55 table entries by
X[n] = X[n-55] - X[n-24] mod 10^9), transcribed below in their batch form.

Conventions of the library's generator that the transcription adopts:
  * the starting value is the positive remainder of 161803398 - |seed|
    modulo 10^9;
  * four IRN55 passes warm the table up (three in IN55, one more);
  * deviates are the entries of each further IRN55 pass read in ascending
    order, entry 1 to entry 55, then the next pass.

The library's own generator streams one entry per draw instead of whole
passes, so agreement checks both the arithmetic and the bookkeeping of the
two table positions.
"""

M = 10**9


def irn55(a):
    """One pass over the 1-based table a[1..55]."""
    for i in range(1, 25):
        a[i] = (a[i] - a[i + 31]) % M
    for i in range(25, 56):
        a[i] = (a[i] - a[i - 24]) % M


def in55(x):
    a = [0] * 56
    a[55] = x
    j, k = x, 1
    for i in range(1, 55):
        ii = (21 * i) % 55
        a[ii] = k
        k = (j - k) % M
        j = a[ii]
    for _ in range(3):
        irn55(a)
    return a


def stream(seed, count):
    a = in55((161803398 - abs(seed)) % M)
    irn55(a)  # the fourth warm-up pass
    out = []
    while len(out) < count:
        irn55(a)
        out.extend(a[1:56])
    return out[:count]


def main():
    # Draws 1, 2, 3, 55, 56 and 57 of each stream: the first pass and the
    # step into the second.
    picks = (1, 2, 3, 55, 56, 57)
    for seed in (-1, -7, -12345, -161803398, -200000000, -2147483648):
        values = stream(seed, max(picks))
        print(f"{{{seed}, {{{', '.join(str(values[p - 1]) for p in picks)}}}}},")


if __name__ == "__main__":
    main()
