// Display widths from a table of the code points that do not take one
// column, generated from the Unicode data.
#include "platform/display_width.h"

#include <algorithm>
#include <cstdint>

#include "platform/utf8.h"

namespace {

struct WidthRange {
  char32_t First;
  char32_t Last;
  int Columns;
};

#include "platform/display_width_table.inc"  // kWidthRanges, sorted by First

int CharacterWidth(char32_t code) {
  const WidthRange* range = std::upper_bound(
      std::begin(kWidthRanges), std::end(kWidthRanges), code,
      [](char32_t c, const WidthRange& r) { return c < r.First; });
  if (range == std::begin(kWidthRanges)) return 1;
  --range;
  return code <= range->Last ? range->Columns : 1;
}

}  // namespace

std::size_t DisplayWidth(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char character = DecodeUtf8(text, i);
    if (character.Length == 0) return text.size();  // a column a byte
    columns += static_cast<std::size_t>(CharacterWidth(character.Code));
    i += character.Length;
  }
  return columns;
}
