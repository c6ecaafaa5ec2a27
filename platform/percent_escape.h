// The journal's encoding of a name as plain ASCII: every byte outside
// 0x21..0x7E, and "%" itself, is written as "%" and two upper-case
// hexadecimal digits, so a blank, a tab or a byte that is not UTF-8 can
// neither split a line nor be misread. Pure: a rule of text, not of the
// host, kept here beside utf8 so that the journal (engine/) and the JSON
// records (screens/), which link only downward, write the one same form.
#ifndef VELMOR_PLATFORM_PERCENT_ESCAPE_H_
#define VELMOR_PLATFORM_PERCENT_ESCAPE_H_

#include <string>
#include <string_view>

// Whether byte is written escaped; no other byte ever is.
constexpr bool NeedsPercentEscape(unsigned char byte) {
  return byte < 0x21 || byte > 0x7E || byte == '%';
}

// Appends text to out in that encoding.
void AppendPercentEscaped(std::string& out, std::string_view text);

#endif  // VELMOR_PLATFORM_PERCENT_ESCAPE_H_
