#include "platform/grapheme_clusters.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Named pieces, so that each case reads as what a reader sees.
const std::string kEAcute = "\xc3\xa9";          // é, one code point
const std::string kAcute = "\xcc\x81";           // combining acute accent
const std::string kDotBelow = "\xcc\xa3";        // combining dot below
const std::string kJ = "\xf0\x9f\x87\xaf";       // regional indicator J
const std::string kP = "\xf0\x9f\x87\xb5";       // regional indicator P
const std::string kWoman = "\xf0\x9f\x91\xa9";   // pictograph
const std::string kZwj = "\xe2\x80\x8d";         // zero-width joiner
const std::string kLaptop = "\xf0\x9f\x92\xbb";  // pictograph
const std::string kThumb = "\xf0\x9f\x91\x8d";   // pictograph
const std::string kTone = "\xf0\x9f\x8f\xbd";    // skin tone modifier
const std::string kHieuh = "\xe1\x84\x92";       // Hangul leading consonant
const std::string kA = "\xe1\x85\xa1";           // Hangul vowel
const std::string kNieun = "\xe1\x86\xab";       // Hangul trailing consonant
const std::string kGa = "\xea\xb0\x80";          // syllable LV
const std::string kGak = "\xea\xb0\x81";         // syllable LVT
const std::string kKiyeok = "\xe1\x86\xa8";      // trailing consonant
const std::string kNumberSign = "\xd8\x80";      // Arabic number sign
const std::string kKa = "\xe0\xa4\x95";          // Devanagari letter ka
const std::string kSignI = "\xe0\xa4\xbf";       // spacing vowel sign i

}  // namespace

TEST(LastClusterEnd, NeverInsideACharacterAReaderSees) {
  const struct {
    const char* what;
    std::string text;
    std::size_t limit;
    std::size_t end;
  } cases[] = {
      {"ASCII", "abcdef", 3, 3},
      {"ASCII, whole", "abc", 3, 3},
      {"past the end", "abc", 10, 3},
      {"nothing", "", 0, 0},
      {"CR LF is one", "a\r\nb", 2, 1},
      {"NFC é", "caf" + kEAcute, 4, 3},
      {"NFC é, whole", "caf" + kEAcute + "s", 5, 5},
      {"NFD é", "cafe" + kAcute, 4, 3},
      {"NFD é, whole", "cafe" + kAcute + "s", 6, 6},
      {"two marks", "e" + kAcute + kDotBelow + "x", 4, 0},
      {"two marks, whole", "e" + kAcute + kDotBelow + "x", 5, 5},
      {"a flag", kJ + kP + kJ + kP, 7, 0},
      {"one flag", kJ + kP + kJ + kP, 12, 8},
      {"two flags", kJ + kP + kJ + kP, 15, 8},
      {"a lone indicator after a flag", kJ + kP + kJ + "x", 12, 12},
      {"a ZWJ sequence", kWoman + kZwj + kLaptop + kWoman, 10, 0},
      {"a ZWJ sequence, whole", kWoman + kZwj + kLaptop + kWoman, 14, 11},
      {"a ZWJ sequence, its joiner kept", kWoman + kZwj + kLaptop, 7, 0},
      {"a joiner after a letter joins no emoji", "a" + kZwj + kLaptop, 7, 4},
      {"a skin tone", kThumb + kTone + "x", 7, 0},
      {"jamo L V T", kHieuh + kA + kNieun + "x", 8, 0},
      {"jamo L V T, whole", kHieuh + kA + kNieun + "x", 9, 9},
      {"LV T", kGa + kKiyeok + "x", 5, 0},
      {"LVT V breaks", kGak + kA, 5, 3},
      {"a prepended sign", kNumberSign + "1x", 2, 0},
      {"a spacing mark", kKa + kSignI + "x", 5, 0},
      // Bytes that begin no character are each one of their own.
      {"invalid byte",
       "a\xff"
       "b",
       2, 2},
      {"truncated character", "\xe2\x82x", 1, 1},
      {"a mark after an invalid byte", "\xff" + kAcute, 2, 1},
      {"a surrogate, three bytes of their own", "\xed\xa0\x80" + kAcute, 4, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LastClusterEnd(c.text, c.limit), c.end) << c.what;
  }
}
