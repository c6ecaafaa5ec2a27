// How text from outside the program (an argument, a file name) is shown, so
// that no such text can steer a terminal.
//
// Every control byte is shown as \xNN (upper-case hex): the C0 controls
// (bytes below 0x20), DEL (0x7F) and the C1 controls, which a terminal obeys
// too (0x9B alone is CSI, the start of an ECMA-48 sequence). Where the C1
// controls lie depends on the text's encoding: in a text that is valid UTF-8
// they are the characters U+0080 to U+009F, and both bytes of each are
// shown (U+009B as \xC2\x9B), so the shown form still names every byte; in
// any other text they are the raw bytes 0x80 to 0x9F. Every other byte is
// shown as it is. Pure: no locale is read.
#ifndef VELMOR_PLATFORM_ESCAPE_H_
#define VELMOR_PLATFORM_ESCAPE_H_

#include <string>
#include <string_view>

// text as it is shown; valid UTF-8 is as IsUtf8 (platform/utf8.h) tells it.
std::string Escaped(std::string_view text);

#endif  // VELMOR_PLATFORM_ESCAPE_H_
