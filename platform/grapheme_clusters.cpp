// Cluster boundaries from a table of the code points whose break class is
// not Other, generated from the Unicode data.
#include "platform/grapheme_clusters.h"

#include <algorithm>
#include <cstdint>

#include "platform/utf8.h"

namespace {

enum Class : std::uint8_t {
  kOther,
  kCr,
  kLf,
  kControl,
  kExtend,
  kZwj,
  kRegionalIndicator,
  kPrepend,
  kSpacingMark,
  kL,
  kV,
  kT,
  kLv,
  kLvt,
  kHangulSyllable,  // in the table only: LV or LVT by the code point
  kExtendedPictographic,
};

struct ClassRange {
  char32_t First;
  char32_t Last;
  Class Of;
};

#include "platform/grapheme_table.inc"  // kClassRanges, sorted by First

Class ClassOf(char32_t code) {
  const ClassRange* range = std::upper_bound(
      std::begin(kClassRanges), std::end(kClassRanges), code,
      [](char32_t c, const ClassRange& r) { return c < r.First; });
  if (range == std::begin(kClassRanges)) return kOther;
  --range;
  if (code > range->Last) return kOther;
  if (range->Of != kHangulSyllable) return range->Of;
  // Each leading consonant starts a run of 28: the syllable of its vowel
  // alone (LV), then the 27 with a trailing consonant (LVT).
  return (code - 0xAC00) % 28 == 0 ? kLv : kLvt;
}

// The class of the character that begins at text[i], and its length; a byte
// that begins no well-formed character is one byte of class Control, so
// that the text breaks on either side of it.
Class ReadCharacter(std::string_view text, std::size_t i, std::size_t& length) {
  const Utf8Char character = DecodeUtf8(text, i);
  if (character.Length == 0) {
    length = 1;
    return kControl;
  }
  length = character.Length;
  return ClassOf(character.Code);
}

// What the rules need to know of the text before a boundary besides the
// class just before it.
struct Context {
  int RegionalIndicators = 0;     // how many end the text so far
  bool Pictograph = false;        // it ends in a pictograph, extends after it
  bool PictographJoined = false;  // ... and a joiner after those
};

bool BreaksBetween(Class before, Class after, const Context& context) {
  if (before == kCr && after == kLf) return false;
  if (before == kCr || before == kLf || before == kControl) return true;
  if (after == kCr || after == kLf || after == kControl) return true;
  if (before == kL &&
      (after == kL || after == kV || after == kLv || after == kLvt)) {
    return false;
  }
  if ((before == kLv || before == kV) && (after == kV || after == kT)) {
    return false;
  }
  if ((before == kLvt || before == kT) && after == kT) return false;
  if (after == kExtend || after == kZwj || after == kSpacingMark) return false;
  if (before == kPrepend) return false;
  if (after == kExtendedPictographic && context.PictographJoined) return false;
  if (before == kRegionalIndicator && after == kRegionalIndicator) {
    return context.RegionalIndicators % 2 == 0;
  }
  return true;
}

void Extend(Context& context, Class added) {
  context.RegionalIndicators =
      added == kRegionalIndicator ? context.RegionalIndicators + 1 : 0;
  const bool pictograph = context.Pictograph;
  context.PictographJoined = pictograph && added == kZwj;
  context.Pictograph =
      added == kExtendedPictographic || (pictograph && added == kExtend);
}

}  // namespace

std::size_t LastClusterEnd(std::string_view text, std::size_t limit) {
  if (limit >= text.size()) return text.size();
  std::size_t last = 0;
  Context context;
  Class before = kControl;
  for (std::size_t i = 0; i <= limit;) {
    std::size_t length = 0;
    const Class after = ReadCharacter(text, i, length);
    if (i > 0 && BreaksBetween(before, after, context)) last = i;
    Extend(context, after);
    before = after;
    i += length;
  }
  return last;
}
