// UTF-8 as Unicode defines it well-formed: a character is one to four bytes
// in its shortest form, never a surrogate (U+D800 to U+DFFF) and never
// beyond U+10FFFF. The one decoder of the program, so that every rule that
// asks whether a name is UTF-8 gets the same answer. Pure: no locale is
// read.
#ifndef VELMOR_PLATFORM_UTF8_H_
#define VELMOR_PLATFORM_UTF8_H_

#include <cstddef>
#include <string_view>

struct Utf8Char {
  char32_t Code = 0;
  std::size_t Length = 0;  // in bytes; 0 where no character begins
};

// The character that begins at byte at of text (at < text.size()). Length 0
// where none does: at a continuation byte or a byte UTF-8 never uses (C0,
// C1, F5 to FF), or where the sequence is cut short (by the text's end or a
// byte that does not continue it), overlong, a surrogate or beyond U+10FFFF.
Utf8Char DecodeUtf8(std::string_view text, std::size_t at);

// Whether all of text is well-formed UTF-8 (the empty text is).
[[nodiscard]] bool IsUtf8(std::string_view text);

#endif  // VELMOR_PLATFORM_UTF8_H_
