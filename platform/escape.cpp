// The escaped form of outside text.
#include "platform/escape.h"

#include <cstddef>

namespace {

unsigned char ByteAt(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

// Length of the UTF-8 sequence at i, 0 when none starts there.
std::size_t SequenceAt(std::string_view text, std::size_t i) {
  const unsigned char lead = ByteAt(text, i);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xbf;  // bounds of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // overlong below U+0800
    if (lead == 0xed) high = 0x9f;  // surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;   // overlong below U+10000
    if (lead == 0xf4) high = 0x8f;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char byte = ByteAt(text, i + k);
    if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xbf)) {
      return 0;
    }
  }
  return length;
}

bool IsC0OrDel(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

bool IsRawC1(unsigned char byte) { return byte >= 0x80 && byte <= 0x9f; }

void AppendEscape(std::string& shown, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xf]};
}

}  // namespace

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = SequenceAt(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string Escaped(std::string_view text) {
  const bool utf8 = IsUtf8(text);
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = ByteAt(text, i);
    // In UTF-8, U+0080 to U+009F is C2 followed by 80 to 9F.
    const bool c1 = utf8 ? byte == 0xc2 && i + 1 < text.size() &&
                               IsRawC1(ByteAt(text, i + 1))
                         : IsRawC1(byte);
    if (IsC0OrDel(byte) || c1) {
      AppendEscape(shown, byte);
      if (utf8 && c1) AppendEscape(shown, ByteAt(text, ++i));
    } else {
      shown += text[i];
    }
  }
  return shown;
}
