// How many columns of a terminal a text takes.
//
// A text that is valid UTF-8 counts each character by its width on a
// terminal: 0 for combining marks and format characters, 2 for wide and
// fullwidth East Asian characters, 1 for the others. A text that is not
// valid UTF-8 (a name in another encoding) counts one column a byte, as a
// terminal shows each such byte as one replacement character. Control bytes
// count one column: callers measure text as it is shown, escapes included.
// Pure: no locale is read, so the count is the same on every host.
#ifndef VELMOR_PLATFORM_DISPLAY_WIDTH_H_
#define VELMOR_PLATFORM_DISPLAY_WIDTH_H_

#include <cstddef>
#include <string_view>

std::size_t DisplayWidth(std::string_view text);

#endif  // VELMOR_PLATFORM_DISPLAY_WIDTH_H_
