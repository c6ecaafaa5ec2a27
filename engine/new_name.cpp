// The name rule: cut directory name, underscore, padded index, extension.
#include "engine/new_name.h"

#include <algorithm>
#include <cstring>

#include "platform/grapheme_clusters.h"
#include "platform/utf8.h"

namespace {

constexpr int kIndexMax = 10;  // the digits of any std::int32_t

struct IndexText {
  int Length = 0;
  char Chars[kIndexMax];
};

// The running index in decimal, zero-padded to width digits; an index with
// more digits keeps them all. Written digit by digit from the right, as the
// number is taken apart.
IndexText MakeIndexText(std::int32_t index, int width) {
  int digits = 1;
  for (std::int32_t rest = index / 10; rest > 0; rest /= 10) ++digits;
  IndexText text;
  text.Length = std::min(std::max(digits, width), kIndexMax);
  std::int32_t rest = index;
  for (int at = text.Length - 1; at >= 0; --at, rest /= 10) {
    text.Chars[at] = static_cast<char>('0' + rest % 10);
  }
  return text;
}

// The old extension, what follows the dot at kept_dot (none where it is
// negative), is moved to its place behind the new head first, so that the
// head may then overwrite the start of the old name; what passes 255
// characters is cut.
void BuildNewName(ShortText& name, int kept_dot, const ShortText& dir_part,
                  const IndexText& index) {
  const int extension_start = kept_dot < 0 ? name.Length : kept_dot + 1;
  const int extension_length = name.Length - extension_start;
  const int dir_length = dir_part.Length;
  const int head = dir_length + 1 + index.Length + 1;
  const int kept = std::min(extension_length, kShortTextMax - head);
  std::memmove(name.Chars + head, name.Chars + extension_start,
               static_cast<std::size_t>(kept));
  std::memcpy(name.Chars, dir_part.Chars, static_cast<std::size_t>(dir_length));
  name.Chars[dir_length] = '_';
  std::memcpy(name.Chars + dir_length + 1, index.Chars,
              static_cast<std::size_t>(index.Length));
  name.Chars[head - 1] = '.';
  name.Length = head + kept;
  // A cut mark of the old name goes with its extension.
  const bool extension_cut = kept_dot >= 0 && name.Cut;
  name.Cut = extension_cut || dir_part.Cut || kept < extension_length;
}

// What the disk would drop from the name's end.
void DropTrailing(ShortText& name, TrailingDrop drop) {
  int keep = name.Length;
  while (keep > 0) {
    const char last = name.Chars[keep - 1];
    if (!(last == '.' && drop.Dots) && !(last == ' ' && drop.Blanks)) break;
    --keep;
  }
  KeepFirst(name, keep);
}

// A name with a leading dot is hidden: the prefix drops the dots, so that a
// run in a directory such as ".photos" never hides the files it renames.
void DropLeadingDots(ShortText& text) {
  int dots = 0;
  while (dots < text.Length && text.Chars[dots] == '.') ++dots;
  Delete(text, 1, dots);
}

}  // namespace

int IndexWidthOf(int total_count) {
  int width = 1;
  if (total_count > 9) width = 2;
  if (total_count > 99) width = 3;
  if (total_count > 999) width = 4;
  if (total_count > 9999) width = 5;
  return width;
}

// A cut inside a character would leave a name that shows another one (an
// accent lost, half a flag, an emoji without its joiner) or none at all; in
// a name that is valid UTF-8, the cut moves back to the end of the last
// character a reader sees whole. A name that is not is cut by bytes. The
// dots go after the cut, so ".photos" gives "photo" as it gave ".photo".
ShortText CutDirName(const ShortText& dir_name, int width) {
  const int budget = 7 - width;
  ShortText cut = dir_name;
  if (cut.Length > budget) {
    int keep = budget;
    if (IsUtf8(View(cut))) {
      keep = static_cast<int>(
          LastClusterEnd(View(cut), static_cast<std::size_t>(budget)));
    }
    KeepFirst(cut, keep);
  }
  DropLeadingDots(cut);
  return cut;
}

ShortText NewName(const ShortText& dir_name, std::int32_t total_count,
                  std::int32_t index, const ShortText& listed_name,
                  TrailingDrop drop) {
  const std::size_t last_dot = View(listed_name).rfind('.');
  const int kept_dot =
      last_dot == std::string_view::npos ? -1 : static_cast<int>(last_dot);
  return NewNameKeeping(dir_name, total_count, index, listed_name, kept_dot,
                        drop);
}

ShortText NewNameKeeping(const ShortText& dir_name, std::int32_t total_count,
                         std::int32_t index, const ShortText& listed_name,
                         int kept_dot, TrailingDrop drop) {
  const int width = IndexWidthOf(total_count);
  ShortText name = listed_name;
  BuildNewName(name, kept_dot, CutDirName(dir_name, width),
               MakeIndexText(index, width));
  DropTrailing(name, drop);
  return name;
}
