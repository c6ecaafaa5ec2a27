// The name rule: cut directory name, underscore, padded index, extension.
#include "engine/new_name.h"

#include <algorithm>
#include <cstring>

#include "engine/run_state.h"
#include "platform/grapheme_clusters.h"
#include "platform/short_text.h"
#include "platform/utf8.h"

namespace {

// The running index in decimal, zero-padded to IndexWidth digits; an index
// with more digits keeps them all. Written in place, digit by digit from
// the right, as the number is taken apart.
void MakeIndexText() {
  int digits = 1;
  for (int rest = Run.FileCount / 10; rest > 0; rest /= 10) ++digits;
  const int width = digits > Run.IndexWidth ? digits : Run.IndexWidth;
  ShortText& text = Run.IndexText;
  text.Length = width;
  text.Cut = false;
  int rest = Run.FileCount;
  for (int at = width - 1; at >= 0; --at, rest /= 10) {
    text.Chars[at] = static_cast<char>('0' + rest % 10);
  }
}

// A cut inside a character would leave a name that shows another one (an
// accent lost, half a flag, an emoji without its joiner) or none at all; in
// a name that is valid UTF-8, the cut moves back to the end of the last
// character a reader sees whole. A name that is not is cut by bytes.
void CutDirName() {
  const int budget = 7 - Run.IndexWidth;
  if (Run.DirName.Length <= budget) return;
  int keep = budget;
  if (IsUtf8(View(Run.DirName))) {
    keep = static_cast<int>(
        LastClusterEnd(View(Run.DirName), static_cast<std::size_t>(budget)));
  }
  KeepFirst(Run.DirName, keep);
}

}  // namespace

void TakeStoredName() {
  int keep = Run.FileName.Length;
  while (keep > 0) {
    const char last = Run.FileName.Chars[keep - 1];
    if (!(last == '.' && Run.Drop.Dots) && !(last == ' ' && Run.Drop.Blanks)) {
      break;
    }
    --keep;
  }
  KeepFirst(Run.FileName, keep);
}

// The old extension, what follows the last dot (none without a dot), is
// moved to its place behind the new head first, so that the head may then
// overwrite the start of the old name; what passes 255 characters is cut.
void BuildNewName() {
  MakeIndexText();
  CutDirName();
  ShortText& name = Run.FileName;
  const std::size_t last_dot = View(name).rfind('.');
  const int extension_start = last_dot == std::string_view::npos
                                  ? name.Length
                                  : static_cast<int>(last_dot) + 1;
  const int extension_length = name.Length - extension_start;
  const int dir_length = Run.DirName.Length;
  const int index_length = Run.IndexText.Length;
  const int head = dir_length + 1 + index_length + 1;
  const int kept = std::min(extension_length, kShortTextMax - head);
  std::memmove(name.Chars + head, name.Chars + extension_start,
               static_cast<std::size_t>(kept));
  std::memcpy(name.Chars, Run.DirName.Chars,
              static_cast<std::size_t>(dir_length));
  name.Chars[dir_length] = '_';
  std::memcpy(name.Chars + dir_length + 1, Run.IndexText.Chars,
              static_cast<std::size_t>(index_length));
  name.Chars[head - 1] = '.';
  name.Length = head + kept;
  // A cut mark of the old name goes with its extension.
  const bool extension_cut = last_dot != std::string_view::npos && name.Cut;
  name.Cut = extension_cut || Run.DirName.Cut || kept < extension_length;
}
