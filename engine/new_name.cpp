// The name rule: cut directory name, underscore, padded index, extension.
#include "engine/new_name.h"

#include "engine/run_state.h"
#include "platform/grapheme_clusters.h"
#include "platform/short_text.h"

namespace {

// What follows the last dot; empty when there is none. Deleting the first
// character for as long as a dot remains leaves just that, so it is cut
// off in one step: the name is built twice a file (journal and pass 1).
void TakeExtension(ShortText& name) {
  const std::size_t last_dot = View(name).rfind('.');
  if (last_dot == std::string_view::npos) {
    Assign(name, "");
    return;
  }
  Delete(name, 1, static_cast<int>(last_dot) + 1);
}

void MakeIndexText() {
  const int i = Run.FileCount;
  const int w = Run.IndexWidth;
  Assign(Run.IndexText, "");
  if (w >= 2 && i < 10) Append(Run.IndexText, "0");
  if (w >= 3 && i < 100) Append(Run.IndexText, "0");
  if (w >= 4 && i < 1000) Append(Run.IndexText, "0");
  if (w == 5 && i < 10000) Append(Run.IndexText, "0");
  char text[12];
  int length = 0;
  for (int rest = i; rest > 0 || length == 0; rest /= 10) {
    text[length++] = static_cast<char>('0' + rest % 10);
  }
  while (length > 0)
    Append(Run.IndexText, std::string_view(&text[--length], 1));
}

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A cut inside a character would leave a name that shows another one (an
// accent lost, half a flag, an emoji without its joiner) or none at all; in
// a name that is valid UTF-8, the cut moves back to the end of the last
// character a reader sees whole. A name that is not is cut by bytes.
void CutDirName() {
  const int budget = 7 - Run.IndexWidth;
  if (Run.DirName.Length <= budget) return;
  int keep = budget;
  if (IsValidUtf8(View(Run.DirName))) {
    keep = static_cast<int>(
        LastClusterEnd(View(Run.DirName), static_cast<std::size_t>(budget)));
  }
  KeepFirst(Run.DirName, keep);
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    int more;
    unsigned int code;
    unsigned int least;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      more = 1, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      more = 2, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      more = 3, code = lead & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (i + static_cast<std::size_t>(more) >= text.size()) return false;
    for (int k = 1; k <= more; ++k) {
      const char c = text[i + static_cast<std::size_t>(k)];
      if (!IsContinuation(c)) return false;
      code = (code << 6) | (static_cast<unsigned char>(c) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

void BuildNewName() {
  TakeExtension(Run.FileName);
  MakeIndexText();
  CutDirName();
  ShortText extension = Run.FileName;
  Run.FileName = Run.DirName;
  Append(Run.FileName, "_");
  Append(Run.FileName, Run.IndexText);
  Append(Run.FileName, ".");
  Append(Run.FileName, extension);
}
