#include "shell/arguments.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/command_line.h"
#include "tests/support/files.h"

namespace {

std::string FirstOf(std::vector<std::string> argv_text) {
  std::vector<char*> argv;
  for (std::string& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);
  DosSetCommandLine(static_cast<int>(argv_text.size()), argv.data());
  return std::string(DosQueryArgument(1));
}

}  // namespace

TEST(FirstArgument, OneQuoteAtEachEndIsRemoved) {
  EXPECT_EQ(FirstOf({"velmor"}), "");
  EXPECT_EQ(FirstOf({"velmor", "/q"}), "/q");
  EXPECT_EQ(FirstOf({"velmor", "\"/q\""}), "/q");
  EXPECT_EQ(FirstOf({"velmor", "\"\"/q\"\""}), "\"/q\"");
  EXPECT_EQ(FirstOf({"velmor", "\"/q"}), "/q");
  EXPECT_EQ(FirstOf({"velmor", "a\"b"}), "a\"b");
  EXPECT_EQ(FirstOf({"velmor", "\""}), "");
  EXPECT_EQ(FirstOf({"velmor", "x", "/q"}), "x") << "only argv[1] counts";
}

TEST(FirstArgument, IsCutAt255AsAShortText) {
  FirstOf({"velmor", std::string(300, 'x')});
  EXPECT_EQ(FirstArgument().Length, 255);
  EXPECT_EQ(DosQueryArgument(1).size(), 300u);
}

TEST(ChooseCommand, OptionsPathsAndRuns) {
  TempDir dir;
  WriteFile(dir / "photo.jpg", "x");
  MakeSymlink("nowhere", dir / "dangling");
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  struct Case {
    std::string argument;
    Command expected;
  } cases[] = {
      {"/?", Command::kHelp},
      {"--help", Command::kHelp},
      {"--version", Command::kVersion},
      {"/q", Command::kRun},
      {"/Q", Command::kRun},
      {"", Command::kRun},
      {"-?", Command::kRun},
      {"/h", Command::kRun},
      {"/?x", Command::kRun},
      {"/? ", Command::kRun},
      {"*", Command::kRun},  // a pattern that matched nothing
      {"-q", Command::kUnknownOption},
      {"--dry", Command::kUnknownOption},
      {"-", Command::kUnknownOption},
      {"photo.jpg", Command::kUnknownOption},
      {"dangling", Command::kUnknownOption},
      {dir.path(), Command::kUnknownOption},
      {".", Command::kUnknownOption},
      {"/", Command::kUnknownOption},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseCommand(c.argument), c.expected)
        << "'" << c.argument << "'";
  }
  ASSERT_EQ(chdir("/"), 0);
}
