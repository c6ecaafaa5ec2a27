/*
 * Alternates between copying a stretch of bytes that need no escape and writing one escaped byte,
 * until the text is used up.
 */
#include "platform/percent_escape.h"

// Plain bytes go across in runs, not one by one.
void AppendPercentEscaped(std::string& out, std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    const char* plain = p;
    while (p != end && !NeedsPercentEscape(static_cast<unsigned char>(*p))) ++p;
    out.append(plain, p);
    if (p == end) break;
    const auto byte = static_cast<unsigned char>(*p++);
    // The byte 0xE9 splits into 14 and 9, giving "%E9".
    const char escaped[3] = {'%', kHexDigits[byte >> 4],
                             kHexDigits[byte & 0x0F]};
    out.append(escaped, 3);
  }
}
