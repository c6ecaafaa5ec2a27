// ShortText operations: fixed storage, so no name or path ever allocates.
#include "platform/short_text.h"

#include <algorithm>
#include <cstring>

// Edits a text in place inside its fixed array; bytes past Length are leftovers that View leaves
// out. MakeText and Assign both fill through Append, which stops at the array's end and sets Cut
// when characters are lost. Delete and KeepFirst shorten the text but leave Cut as it was.
ShortText MakeText(std::string_view chars) {
  ShortText text;
  Append(text, chars);
  return text;
}

void Assign(ShortText& text, std::string_view chars) {
  text.Length = 0;
  text.Cut = false;
  Append(text, chars);
}

void Append(ShortText& text, std::string_view chars) {
  const std::size_t room =
      static_cast<std::size_t>(kShortTextMax - text.Length);
  const std::size_t taken = std::min(room, chars.size());
  // An empty view may hold no pointer at all, which memcpy must not get.
  if (taken > 0) std::memcpy(text.Chars + text.Length, chars.data(), taken);
  text.Length += static_cast<int>(taken);
  if (taken < chars.size()) text.Cut = true;
}

int Pos(std::string_view needle, const ShortText& text) {
  const std::size_t at = View(text).find(needle);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

void Delete(ShortText& text, int pos, int count) {
  if (pos < 1 || pos > text.Length || count <= 0) return;
  const int start = pos - 1;
  // Comparing count with what is left, rather than adding it to start, keeps a huge count from
  // overflowing.
  const int removed = std::min(count, text.Length - start);
  // Deleting 2 at position 2 of "ABCDE" moves "DE" down to offset 1, giving "ADE".
  std::memmove(text.Chars + start, text.Chars + start + removed,
               static_cast<std::size_t>(text.Length - start - removed));
  text.Length -= removed;
}

void KeepFirst(ShortText& text, int n) {
  text.Length = std::clamp(n, 0, text.Length);
}

bool operator==(const ShortText& a, const ShortText& b) {
  return View(a) == View(b);
}
