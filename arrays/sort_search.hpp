// SORT and SEARCH(: the rows of an array ordered and searched in place.
//
// A row is the block of elements that share the first subscript (one element
// of a one-dimensional array); rows follow each other in the array block, so
// a row moves by exchanging its bytes with another row's. The other
// subscripts of the reference select the column that holds the keys. A string
// array's elements are 4-byte descriptors (capacity, length, offset into the
// array's own string store): sorting moves the descriptors, never the
// characters.
//
// Key order: integers and reals by value, a real -0 before +0; strings by
// unsigned character codes, a prefix before the longer string, so the empty
// string comes first (last in descending order).
#pragma once

#include <cstdint>

namespace arrays {

// SORT (token 0xA3) [R,] [S,] key [, partner]: Shell's method with the gaps
// 2^k - 1 (S: only gap 1, which keeps equal keys in their order); R sorts in
// descending order. Equal keys are never exchanged. "Mismatch rows in arrays"
// when the partner's first bound differs.
//
// SEARCH( (token 0xDC) a, v ) for a numeric array: the first row from the
// reference's row on whose element equals v byte for byte, or -1.
// SEARCH( a$, s ) [, U] [, S | X] for a string array: U ignores the case of
// letters, S looks for s inside the element, X stops at the first element
// greater than s and answers -(row + 1), or -(last row + 2) when every
// element is smaller, so that -(result + 1) is where s would be inserted.
void install_sort_search();

}  // namespace arrays
