// Names and arguments are echoed with every control byte as \xNN, the C1
// controls among them (0x9B alone is CSI): raw bytes 0x80 to 0x9F in a name
// that is not UTF-8, U+0080 to U+009F (both bytes) in one that is. Other
// bytes of a UTF-8 name, continuation bytes in 0x80 to 0x9F included, stay.
#include <gmock/gmock.h>

#include <string>

#include "tests/e2e/e2e.h"

using testing::HasSubstr;
using testing::Not;

namespace {

// Bytes a terminal would obey as C1 controls.
bool HoldsC1(const std::string& output) {
  return output.find('\x9b') != std::string::npos ||
         output.find("\xc2\x80") != std::string::npos;
}

}  // namespace

TEST_F(EndToEnd, ThePreviewEchoesC1ControlsEscaped) {
  const std::string dir = WorkDir("C1");
  WriteFile(dir +
                "/a csi\xc2\x9b"
                "2J utf8.txt",
            "one");
  WriteFile(dir +
                "/b csi\x9b"
                "2J raw.txt",
            "two");
  WriteFile(dir + "/c pad\xc2\x80.txt", "three");
  WriteFile(dir + "/d euro\xe2\x82\xac \xf0\x9f\x93\xb7.txt", "four");
  const std::string output = Velmor(dir, {"--dry-run"}).Output;
  EXPECT_FALSE(HoldsC1(output)) << Printable(output);
  const std::vector<std::string> lines = PlainLines(output);
  ASSERT_GE(lines.size(), 4u) << Printable(output);
  const std::string shown[] = {
      "a csi\\xC2\\x9B2J utf8.txt",
      "b csi\\x9B2J raw.txt",
      "c pad\\xC2\\x80.txt",
      "d euro\xe2\x82\xac \xf0\x9f\x93\xb7.txt",
  };
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(lines[i].starts_with(shown[i] + " ")) << Printable(lines[i]);
    EXPECT_THAT(lines[i],
                HasSubstr(" -> C1_" + std::to_string(i + 1) + ".txt"));
  }
  // The escaped names are ASCII: their arrows stand in one column.
  const std::size_t arrow = lines[0].find(" -> ");
  for (std::size_t i = 1; i < 3; ++i) EXPECT_EQ(lines[i].find(" -> "), arrow);
  EXPECT_EQ(ListNames(dir).size(), 4u) << "a preview moves nothing";
}

TEST_F(EndToEnd, AnUnknownOptionIsEchoedWithC1ControlsEscaped) {
  const std::string dir = WorkDir("ARGS");
  struct Case {
    std::string argument;
    std::string shown;
  } cases[] = {
      {"-\xc2\x9b"
       "2J",
       "-\\xC2\\x9B2J"},
      {"-\x9b"
       "2J\xff",
       "-\\x9B2J\xff"},
      {"-\xc3\xa9\xc2\x85", "-\xc3\xa9\\xC2\\x85"},
  };
  for (const Case& c : cases) {
    const RunResult result = RunShell(
        dir, "\"$VELMOR\" " + ShellQuote(c.argument) + " 2>&1", DriveC());
    EXPECT_THAT(result.Output, HasSubstr("Unknown option: " + c.shown))
        << Printable(result.Output);
    EXPECT_FALSE(HoldsC1(result.Output)) << Printable(result.Output);
  }
}
