// The escaped form of outside text.
#include "platform/escape.h"

#include <cstddef>

#include "platform/utf8.h"

namespace {

// Plain char may be signed; unconverted, a byte C2 would be negative there and never equal the
// 0xc2 that Escaped compares it with.
unsigned char ByteAt(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

bool IsC0OrDel(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

bool IsRawC1(unsigned char byte) { return byte >= 0x80 && byte <= 0x9f; }

void AppendEscape(std::string& shown, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // High half first: 0x9B gives 9, then B.
  shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xf]};
}

}  // namespace

std::string Escaped(std::string_view text) {
  // Judged once for the whole text: a single invalid sequence makes each byte 0x80 to 0x9F count
  // as a raw control.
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
      // The ++i takes the second byte along; left to the next round, the 9B of C2 9B would not
      // count as a control and would be shown raw.
      if (utf8 && c1) AppendEscape(shown, ByteAt(text, ++i));
    } else {
      shown += text[i];
    }
  }
  return shown;
}
