// The natural order of names: numbers in a name compare by their value.
#ifndef VELMOR_ENGINE_NATURAL_ORDER_H_
#define VELMOR_ENGINE_NATURAL_ORDER_H_

#include <string_view>

// Names are bytes: no locale, no case folding, no Unicode tables. A name
// is a sequence of elements, each a number (a longest run of the ASCII
// digits) or one other byte. Elements rank, low to high: the end of the
// name; "."; the other bytes below "0" by value; numbers by value (leading
// zeros ignored, any length); the bytes above "9" by value. Names compare
// element by element, the first difference deciding; names still equal
// (they differ only in leading zeros) compare by their bytes. A total
// order: negative, zero (the same bytes) or positive.
int NaturalCompare(std::string_view a, std::string_view b);

inline bool NaturalLess(std::string_view a, std::string_view b) {
  return NaturalCompare(a, b) < 0;
}

#endif  // VELMOR_ENGINE_NATURAL_ORDER_H_
