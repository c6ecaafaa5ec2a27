// The natural order: elements read in place, nothing copied or allocated,
// since a run sorts up to 99,999 names by it.
#include "engine/natural_order.h"

#include <algorithm>
#include <cstddef>

namespace {

// The ranks of the kinds of element, low to high.
enum class Kind { kEnd, kDot, kBelowDigits, kNumber, kAboveDigits };

struct Element {
  Kind Of = Kind::kEnd;
  unsigned char Byte = 0;   // a byte element's value
  std::string_view Digits;  // a number's digits without its leading zeros
  std::size_t Next = 0;     // where the next element begins
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

Element NumberAt(std::string_view name, std::size_t at) {
  std::size_t end = at;
  while (end < name.size() && IsDigit(name[end])) ++end;
  std::size_t first = at;
  while (first < end && name[first] == '0') ++first;
  Element number;
  number.Of = Kind::kNumber;
  number.Digits = name.substr(first, end - first);
  number.Next = end;
  return number;
}

Element ElementAt(std::string_view name, std::size_t at) {
  if (at == name.size()) return {};
  if (IsDigit(name[at])) return NumberAt(name, at);
  Element byte;
  byte.Byte = static_cast<unsigned char>(name[at]);
  byte.Of = byte.Byte == '.'  ? Kind::kDot
            : byte.Byte < '0' ? Kind::kBelowDigits
                              : Kind::kAboveDigits;
  byte.Next = at + 1;
  return byte;
}

int Sign(int value) { return (value > 0) - (value < 0); }

// Numbers by value: without leading zeros, the longer is the greater, and
// of two as long, the first digit that differs decides.
int CompareElements(const Element& a, const Element& b) {
  if (a.Of != b.Of) return a.Of < b.Of ? -1 : 1;
  if (a.Of != Kind::kNumber) return Sign(a.Byte - b.Byte);
  if (a.Digits.size() != b.Digits.size()) {
    return a.Digits.size() < b.Digits.size() ? -1 : 1;
  }
  return Sign(a.Digits.compare(b.Digits));
}

// Where the elements of a and b may first differ: the start of the element
// holding their first different byte. The bytes before it are the same, and
// so are their elements.
std::size_t FirstDifferentElement(std::string_view a, std::string_view b) {
  std::size_t at = 0;
  const std::size_t shorter = std::min(a.size(), b.size());
  while (at < shorter && a[at] == b[at]) ++at;
  while (at > 0 && IsDigit(a[at - 1])) --at;
  return at;
}

}  // namespace

int NaturalCompare(std::string_view a, std::string_view b) {
  std::size_t at_a = FirstDifferentElement(a, b);
  std::size_t at_b = at_a;
  while (true) {
    const Element element_a = ElementAt(a, at_a);
    const Element element_b = ElementAt(b, at_b);
    const int order = CompareElements(element_a, element_b);
    if (order != 0) return order;
    if (element_a.Of == Kind::kEnd) break;
    at_a = element_a.Next;
    at_b = element_b.Next;
  }
  return Sign(a.compare(b));
}
