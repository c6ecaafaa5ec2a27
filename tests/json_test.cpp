// The JSON Lines records: strings escaped as RFC 8259 asks, a name that is
// not UTF-8 readable all the same, and its _raw form the journal's encoding,
// from which a real JSON parser's reader gets back every byte.
#include "screens/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/journal_codec.h"
#include "platform/utf8.h"

#if VELMOR_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif

namespace {

// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string kFffd = "\xEF\xBF\xBD";

std::string Json(const std::string& text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

TEST(JsonString, EscapesWhatJsonCannotHoldAndReplacesBadBytes) {
  const struct {
    std::string text, json;
  } kCases[] = {
      {"", "\"\""},
      {"plain.jpg", "\"plain.jpg\""},
      {"say \"hi\".txt", "\"say \\\"hi\\\".txt\""},
      {"back\\slash", "\"back\\\\slash\""},
      {std::string("nul\0byte", 8), "\"nul\\u0000byte\""},
      {"\x01\x1f", "\"\\u0001\\u001F\""},
      {"tab\tline\nreturn\r", "\"tab\\u0009line\\u000Areturn\\u000D\""},
      {"del\x7f", "\"del\x7f\""},  // no control to JSON
      {"a -> b.txt", "\"a -> b.txt\""},
      {"blanks  ", "\"blanks  \""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"\xF0\x9F\x93\xB7", "\"\xF0\x9F\x93\xB7\""},  // U+1F4F7, four bytes
      {kFffd, "\"" + kFffd + "\""},                  // U+FFFD itself
      {"\xFF", "\"" + kFffd + "\""},
      {"a\xFF\xFE"
       "b",
       "\"a" + kFffd + kFffd + "b\""},
      {"\xE2\x82", "\"" + kFffd + kFffd + "\""},              // cut short
      {"\xC0\xAF", "\"" + kFffd + kFffd + "\""},              // overlong "/"
      {"\xED\xA0\x80", "\"" + kFffd + kFffd + kFffd + "\""},  // a surrogate
      {"\xC2\x9B", "\"\xC2\x9B\""},  // U+009B is a character
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Json(c.text), c.json) << c.text;
  }
}

TEST(JsonRecord, FieldsInTheOrderGiven) {
  EXPECT_EQ(JsonRecord().Line(), "{}\n");
  // Both ends of the 64-bit range are written in full; the lowest value has no positive
  // counterpart, so a writer that negates first would overflow on it.
  EXPECT_EQ(JsonRecord()
                .String("type", "file")
                .Integer("index", 1)
                .Integer("low", std::numeric_limits<std::int64_t>::min())
                .Integer("high", std::numeric_limits<std::int64_t>::max())
                .Bool("done", true)
                .Bool("left", false)
                .Null("stop")
                .Line(),
            "{\"type\":\"file\",\"index\":1,"
            "\"low\":-9223372036854775808,\"high\":9223372036854775807,"
            "\"done\":true,\"left\":false,\"stop\":null}\n");
}

TEST(JsonRecord, NameReadableAndRaw) {
  // One Name call writes two fields, the second with _raw added to its key. The raw form is
  // percent-encoded first and then escaped for JSON, so a quote or backslash gets only the JSON
  // escape. A lone \xFF and a real U+FFFD look alike in the readable field; %FF and %EF%BF%BD tell
  // them apart.
  const struct {
    std::string name, line;
  } kCases[] = {
      {"a -> b.txt", R"({"old":"a -> b.txt","old_raw":"a%20->%20b.txt"})"},
      {"end ", R"({"old":"end ","old_raw":"end%20"})"},
      {"100%.jpg", R"({"old":"100%.jpg","old_raw":"100%25.jpg"})"},
      {"q\"b\\", R"({"old":"q\"b\\","old_raw":"q\"b\\"})"},
      {"\xFF", "{\"old\":\"" + kFffd + "\",\"old_raw\":\"%FF\"}"},
      {kFffd, "{\"old\":\"" + kFffd + "\",\"old_raw\":\"%EF%BF%BD\"}"},
      {"\x01\x7f", R"({"old":"\u0001)"
                   "\x7f"
                   R"(","old_raw":"%01%7F"})"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(JsonRecord().Name("old", c.name).Line(), c.line + "\n") << c.name;
  }
}

// Every byte a name can hold, one name each, and names of the longest
// length in one- and two-byte characters.
std::vector<std::string> TrickyNames() {
  std::vector<std::string> names;
  // Starts at 1 and skips "/", because a file name on the host can hold neither NUL nor a slash.
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == '/') continue;
    names.push_back(std::string("x") + static_cast<char>(byte) + "y");
  }
  names.push_back(std::string(255, 'a'));
  std::string wide;
  while (wide.size() + 2 <= 255) wide += "\xC3\xA9";
  // The loop stops at 127 pairs, 254 bytes, so the bad byte brings the name to exactly 255.
  names.push_back(wide + "\xFF");
  names.push_back("a -> b.txt");
  names.push_back(" lead and trail  ");
  names.push_back(kFffd + "\xFF" + kFffd);
  return names;
}

TEST(JsonRecord, RawIsTheJournalsEncoding) {
  for (const std::string& name : TrickyNames()) {
    const std::string line = JsonRecord().Name("n", name).Line();
    std::string raw;
    // DirectoryLine serves as the reference encoder; substr(10) drops its "directory " prefix. The
    // result is escaped for JSON like the field it is compared with.
    AppendJsonString(raw, DirectoryLine(MakeText(name)).substr(10));
    // The comma before and the brace after make the match cover the whole value and show that the
    // raw field comes last.
    EXPECT_NE(line.find(",\"n_raw\":" + raw + "}"), std::string::npos) << line;
  }
}

#if VELMOR_HAVE_NLOHMANN_JSON
std::string PercentDecoded(const std::string& raw) {
  std::string bytes;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      bytes += raw[i];
      continue;
    }
    // Expects two hexadecimal digits after each "%", as the encoder writes them. The step of 2
    // below and the loop's own ++i together pass the three characters of the escape.
    bytes += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
    i += 2;
  }
  return bytes;
}

// The readable form as the parser reads it: the name where it is UTF-8,
// U+FFFD for each byte where it is not.
std::string Readable(const std::string& name) {
  std::string out;
  for (std::size_t at = 0; at < name.size();) {
    // A length of 0 means that no valid character starts here. One byte is then replaced and
    // passed over, which also keeps the loop moving: "\xE2\x82" gives two U+FFFD.
    const std::size_t length = DecodeUtf8(name, at).Length;
    out += length == 0 ? kFffd : name.substr(at, length);
    at += length == 0 ? 1 : length;
  }
  return out;
}
#endif

TEST(JsonRecord, NamesRoundTripThroughAJsonParser) {
#if VELMOR_HAVE_NLOHMANN_JSON
  for (const std::string& name : TrickyNames()) {
    const std::string line =
        JsonRecord().String("type", "file").Name("old", name).Line();
    // The only line feed is the last character, so a reader can split the output at line ends
    // before parsing.
    ASSERT_EQ(line.find('\n'), line.size() - 1) << name;
    const auto record = nlohmann::json::parse(line);
    EXPECT_EQ(record.at("type"), "file");
    EXPECT_EQ(record.at("old").get<std::string>(), Readable(name));
    // Only the raw field gives back every byte; the readable one has lost those that are not
    // UTF-8.
    EXPECT_EQ(PercentDecoded(record.at("old_raw").get<std::string>()), name);
  }
#else
  GTEST_SKIP() << "nlohmann-json3-dev is not installed";
#endif
}

}  // namespace
