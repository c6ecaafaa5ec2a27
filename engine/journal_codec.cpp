// The journal's lines written and read back, in their one written form.
#include "engine/journal_codec.h"

#include <cstring>

#include "engine/run_state.h"
#include "platform/percent_escape.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Takes upper case only, so "ff" is no number here. 99 lies above every base in use, which lets
// callers refuse a bad character with the same comparison that refuses a digit too large for the
// base.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// The one written form of every byte is the only one read back. Plain
// bytes go across in runs, not one by one.
bool Unescape(std::string_view field, ShortText& text) {
  const char* p = field.data();
  const char* const end = p + field.size();
  int length = 0;
  while (p != end) {
    const char* plain = p;
    while (p != end && !NeedsPercentEscape(static_cast<unsigned char>(*p))) ++p;
    const auto run = static_cast<int>(p - plain);
    // Compared with the room left before the copy, so length never passes kShortTextMax and the
    // memcpy stays inside text.Chars.
    if (run > kShortTextMax - length) return false;
    std::memcpy(text.Chars + length, plain, static_cast<std::size_t>(run));
    length += run;
    if (p == end) break;
    // p stands on a byte that may not appear plain: only a "%" with two more characters behind it
    // can go on, and the decoded byte needs room for one more.
    if (*p != '%' || end - p < 3 || length == kShortTextMax) return false;
    const int high = DigitValue(p[1]);
    const int low = DigitValue(p[2]);
    if (high > 15 || low > 15) return false;
    const auto byte = static_cast<unsigned char>(high * 16 + low);
    // An escape of a byte that goes plain is refused: "%41" is not taken for "A", while "%20"
    // gives a blank.
    if (!NeedsPercentEscape(byte)) return false;
    text.Chars[length++] = static_cast<char>(byte);
    p += 3;
  }
  // Set only once the whole field is read; after a failure Chars may be partly overwritten, so the
  // text is not to be used.
  text.Length = length;
  text.Cut = false;
  return true;
}

// Upper-case digits, from the last.
void AppendNumber(std::string& line, std::uint64_t number, unsigned base) {
  // The longest case is a 64-bit number in octal, 22 digits.
  char digits[24];
  char* start = digits + sizeof digits;
  // The body runs once even for zero, which is written as "0" and not as an empty field.
  do {
    *--start = kHexDigits[number % base];
    number /= base;
  } while (number != 0);
  line.append(start, digits + sizeof digits);
}

// Reads a number in its one written form: digits of base (upper-case
// letters), no leading zero, no sign, within 64 bits.
bool ParseNumber(std::string_view field, unsigned base, std::uint64_t& number) {
  if (field.empty() || (field[0] == '0' && field.size() > 1)) return false;
  std::uint64_t value = 0;
  for (const char c : field) {
    const auto digit = static_cast<unsigned>(DigitValue(c));
    // The checked arithmetic refuses a number beyond 64 bits instead of letting it wrap. In base
    // 16, "1F" goes from 1 to 1 * 16 + 15 = 31.
    if (digit >= base || __builtin_mul_overflow(value, base, &value) ||
        __builtin_add_overflow(value, digit, &value)) {
      return false;
    }
  }
  number = value;
  return true;
}

// Splits off the text up to the next blank.
std::string_view NextField(std::string_view& rest) {
  // Without a blank the field is all of rest, and rest becomes empty. Two blanks in a row give an
  // empty field, which the name and number checks refuse.
  const std::size_t blank = rest.find(' ');
  const std::string_view field = rest.substr(0, blank);
  rest = blank == std::string_view::npos ? std::string_view()
                                         : rest.substr(blank + 1);
  return field;
}

// A name the enumeration could have delivered for a file of this
// directory: anything else could lead a move out of it.
bool IsFileName(const ShortText& name) {
  // Checked on the unescaped name, so a "/" written as "%2F" is caught as well.
  if (name.Length == 0 || name == "." || name == ".." || name == kStagingName) {
    return false;
  }
  for (const char c : View(name)) {
    if (c == '/' || c == '\\' || c == '\r' || c == '\n' || c == '\0' ||
        c == '\x1a') {
      return false;
    }
  }
  return true;
}

void AppendIdentity(std::string& line, const FileKey& key) {
  AppendNumber(line, key.Id.Device, 16);
  line += ' ';
  AppendNumber(line, key.Id.Inode, 16);
  line += ' ';
  AppendNumber(line, key.Birth, 16);
}

}  // namespace

std::string DirectoryLine(const ShortText& dir) {
  std::string line = "directory ";
  AppendPercentEscaped(line, View(dir));
  return line;
}

std::string IdentityLine(const FileIdentity& id) {
  std::string line = "identity ";
  AppendIdentity(line, id.Key);
  return line;
}

bool IsJournalHeader(std::string_view version, std::string_view directory,
                     std::string_view identity, const FileIdentity& dir_id) {
  // The identity line is written anew and compared as text, with no parsing: this works because
  // each number has a single written form.
  return version == kJournalVersionLine &&
         directory.starts_with("directory ") &&
         identity == IdentityLine(dir_id);
}

// The order of the fields is the one ParseEntryLine takes them in; change both together.
std::string EntryLine(const JournalEntry& entry) {
  std::string line;
  AppendPercentEscaped(line, View(entry.OldName));
  line += ' ';
  AppendPercentEscaped(line, View(entry.NewName));
  line += ' ';
  AppendIdentity(line, entry.Key);
  line += ' ';
  AppendNumber(line, entry.Size, 10);
  line += ' ';
  AppendNumber(line, entry.Mode, 8);
  return line;
}

std::string EndLine(std::int64_t count) {
  std::string line = "end ";
  AppendNumber(line, static_cast<std::uint64_t>(count), 10);
  return line;
}

std::optional<JournalEntry> ParseEntryLine(std::string_view line) {
  std::string_view rest = line;
  const std::string_view old_name = NextField(rest);
  const std::string_view new_name = NextField(rest);
  const std::string_view device = NextField(rest);
  const std::string_view inode = NextField(rest);
  const std::string_view birth = NextField(rest);
  const std::string_view size = NextField(rest);
  const std::string_view mode = NextField(rest);
  JournalEntry entry;
  std::uint64_t mode_bits = 0;
  // A single blank at the end leaves rest empty just as a complete line does, so it is looked for
  // separately; line.empty() has to come before line.back().
  if (!rest.empty() || line.empty() || line.back() == ' ' ||
      !Unescape(old_name, entry.OldName) ||
      !Unescape(new_name, entry.NewName) || !IsFileName(entry.OldName) ||
      !IsFileName(entry.NewName) ||
      !ParseNumber(device, 16, entry.Key.Id.Device) ||
      !ParseNumber(inode, 16, entry.Key.Id.Inode) ||
      !ParseNumber(birth, 16, entry.Key.Birth) ||
      !ParseNumber(size, 10, entry.Size) || !ParseNumber(mode, 8, mode_bits) ||
      mode_bits > 07777) {
    return std::nullopt;
  }
  // The bound of 07777 was checked on the 64-bit value, so nothing is cut off here.
  entry.Mode = static_cast<std::uint32_t>(mode_bits);
  return entry;
}

std::optional<std::int64_t> ParseEndLine(std::string_view line,
                                         std::int64_t max) {
  if (!line.starts_with("end ")) return std::nullopt;
  std::uint64_t value = 0;
  // max must not be negative, as the cast would turn it into a huge bound. "end 12" gives 12 where
  // max is at least 12; "end 012" gives nothing.
  if (!ParseNumber(line.substr(4), 10, value) ||
      value > static_cast<std::uint64_t>(max)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}
