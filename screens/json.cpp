/*
 * Builds one JSON object a line by appending text to a single string. Each field method first has
 * Key write the separator and the key, then appends its value, so the object stays open until
 * AppendLine adds the closing brace, to its output and not to the record. Keys and string values
 * share AppendJsonString, which copies plain and well-formed characters and escapes or replaces
 * the rest.
 */
#include "screens/json.h"

#include <charconv>

#include "platform/percent_escape.h"
#include "platform/utf8.h"

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Bytes a JSON string cannot hold as they are.
bool NeedsJsonEscape(unsigned char byte) {
  return byte < 0x20 || byte == '"' || byte == '\\';
}

void AppendJsonEscape(std::string& out, unsigned char byte) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  if (byte == '"' || byte == '\\') {
    out += '\\';
    out += static_cast<char>(byte);
    return;
  }
  const char escaped[6] = {
      '\\', 'u', '0', '0', kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
  out.append(escaped, 6);
}

}  // namespace

// Plain ASCII goes across in runs; each character beyond it is decoded once.
void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t plain = at;
    while (at < text.size()) {
      const auto byte = static_cast<unsigned char>(text[at]);
      if (byte >= 0x80 || NeedsJsonEscape(byte)) break;
      ++at;
    }
    out.append(text, plain, at - plain);
    if (at == text.size()) break;
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      AppendJsonEscape(out, byte);
      ++at;
      continue;
    }
    const std::size_t length = DecodeUtf8(text, at).Length;
    if (length == 0) {
      // Steps over one byte, not the whole broken sequence, so E2 82 at the end of the text gives
      // two U+FFFD.
      out += kReplacement;
      ++at;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  out += '"';
}

void JsonRecord::Key(std::string_view key, std::string_view suffix) {
  // fields_ is empty only before the first key, which therefore opens the object; later keys bring
  // the comma.
  fields_ += fields_.empty() ? '{' : ',';
  AppendJsonString(fields_, key);
  if (!suffix.empty()) {
    fields_.pop_back();  // the closing quote: suffix is plain ASCII
    fields_ += suffix;
    fields_ += '"';
  }
  fields_ += ':';
}

JsonRecord& JsonRecord::String(std::string_view key, std::string_view value) {
  Key(key);
  AppendJsonString(fields_, value);
  return *this;
}

JsonRecord& JsonRecord::Integer(std::string_view key, std::int64_t value) {
  Key(key);
  // The longest value, the lowest 64-bit integer, takes 20 characters, so to_chars has room.
  char digits[24];
  fields_.append(digits,
                 std::to_chars(digits, digits + sizeof digits, value).ptr);
  return *this;
}

JsonRecord& JsonRecord::Bool(std::string_view key, bool value) {
  Key(key);
  fields_ += value ? "true" : "false";
  return *this;
}

JsonRecord& JsonRecord::Null(std::string_view key) {
  Key(key);
  fields_ += "null";
  return *this;
}

JsonRecord& JsonRecord::Name(std::string_view key, std::string_view name) {
  String(key, name);
  raw_.clear();  // ASCII, but '"' and '\' among it as they are
  AppendPercentEscaped(raw_, name);
  Key(key, "_raw");
  AppendJsonString(fields_, raw_);
  return *this;
}

std::string JsonRecord::Line() const {
  std::string line;
  AppendLine(line);
  return line;
}

void JsonRecord::AppendLine(std::string& out) const {
  out += fields_.empty() ? std::string_view("{") : std::string_view(fields_);
  out += "}\n";
}
