// JSON Lines records, written for a program to read: one object a line, its
// fields in the order they are added, of strings, integers, booleans and
// null. Strings are escaped as RFC 8259 asks ('"', '\' and every control
// character below U+0020 as \uXXXX); a string that is not UTF-8 is written
// with each byte that begins no character (platform/utf8.h) as U+FFFD, so
// every record is valid JSON whatever a name holds. A name is written twice:
// readable under its key, and lossless under key + "_raw" in the journal's
// encoding (platform/percent_escape.h), from which a reader gets back every
// byte.
#ifndef VELMOR_SCREENS_JSON_H_
#define VELMOR_SCREENS_JSON_H_

#include <cstdint>
#include <string>
#include <string_view>

class JsonRecord {
 public:
  JsonRecord& String(std::string_view key, std::string_view value);
  JsonRecord& Integer(std::string_view key, std::int64_t value);
  JsonRecord& Bool(std::string_view key, bool value);
  JsonRecord& Null(std::string_view key);
  // The name's readable form under key, its bytes under key + "_raw".
  JsonRecord& Name(std::string_view key, std::string_view name);

  // The record as one line, its LF last.
  std::string Line() const;
  // The same line appended to out.
  void AppendLine(std::string& out) const;

  // Empty again, keeping the room it took: one record made after another
  // allocates nothing once the longest is made.
  void Clear() { fields_.clear(); }

 private:
  void Key(std::string_view key, std::string_view suffix = {});
  std::string fields_;
  std::string raw_;  // a name's _raw form, made here
};

// text as a JSON string, its quotes included: readable, each bad byte
// U+FFFD.
void AppendJsonString(std::string& out, std::string_view text);

#endif  // VELMOR_SCREENS_JSON_H_
