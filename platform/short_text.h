// ShortText: a text of 0 to 255 single-byte characters.
//
// Every name, path and line of the program is one. Appending cuts at 255
// characters and marks the text as cut; the mark stays with the text through
// copies, deletes and takes, and a cut text never reaches the host as a path
// (every platform service given one fails with ERROR_FILENAME_EXCED_RANGE).
// Equality is exact: same length, same bytes, letter case significant.
// Positions are 1-based, as the system's own string routines count them.
#ifndef VELMOR_PLATFORM_SHORT_TEXT_H_
#define VELMOR_PLATFORM_SHORT_TEXT_H_

#include <string_view>

inline constexpr int kShortTextMax = 255;

struct ShortText {
  int Length = 0;
  bool Cut = false;
  char Chars[kShortTextMax] = {};
};

// The text's characters, valid while the text lives and is not changed.
inline std::string_view View(const ShortText& text) {
  return std::string_view(text.Chars, static_cast<std::size_t>(text.Length));
}

ShortText MakeText(std::string_view chars);
void Assign(ShortText& text, std::string_view chars);
void Append(ShortText& text, std::string_view chars);
inline void Append(ShortText& text, const ShortText& tail) {
  Append(text, View(tail));
  text.Cut = text.Cut || tail.Cut;
}

// 1-based position of the first occurrence of needle, 0 when absent.
int Pos(std::string_view needle, const ShortText& text);

// Deletes count characters from position pos on. A position past the end
// deletes nothing; a count that runs past the end deletes to the end.
void Delete(ShortText& text, int pos, int count);

// Keeps the first n characters (all of them when the text is shorter).
void KeepFirst(ShortText& text, int n);

bool operator==(const ShortText& a, const ShortText& b);
inline bool operator==(const ShortText& a, std::string_view b) {
  return View(a) == b;
}

#endif  // VELMOR_PLATFORM_SHORT_TEXT_H_
