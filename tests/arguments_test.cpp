#include "shell/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line.h"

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

TEST(ChooseCommand, OnlyTheKnownFormsExactly) {
  struct Case {
    std::string argument;
    Command expected;
  } cases[] = {
      {"", Command::kRun},
      {"/q", Command::kRun},
      {"/Q", Command::kRun},
      {"/?", Command::kHelpScreen},
      {"--help", Command::kUsage},
      {"--version", Command::kVersion},
      {"--dry-run", Command::kDryRun},
      {"--undo", Command::kUndo},
      // Everything else, whatever it looks like.
      {"-?", Command::kUnknownOption},
      {"/h", Command::kUnknownOption},
      {"/H", Command::kUnknownOption},
      {"/x", Command::kUnknownOption},
      {"/?x", Command::kUnknownOption},
      {"/? ", Command::kUnknownOption},
      {" /q", Command::kUnknownOption},
      {"/qq", Command::kUnknownOption},
      {"/dry-run", Command::kUnknownOption},
      {"-q", Command::kUnknownOption},
      {"--HELP", Command::kUnknownOption},
      {"--help=all", Command::kUnknownOption},
      {"--dry", Command::kUnknownOption},
      {"--undo=", Command::kUnknownOption},
      {"--UNDO", Command::kUnknownOption},
      {"-", Command::kUnknownOption},
      {"--", Command::kUnknownOption},
      {"help", Command::kUnknownOption},
      {"*", Command::kUnknownOption},
      {".", Command::kUnknownOption},
      {"/", Command::kUnknownOption},
      {" ", Command::kUnknownOption},
      {"\t", Command::kUnknownOption},
      {std::string("/q\0", 3), Command::kUnknownOption},
      {"\xff\xfe", Command::kUnknownOption},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseCommand(c.argument), c.expected)
        << "'" << c.argument << "'";
  }
}

TEST(ChooseUndoCommand, OnlyDryRunMayFollow) {
  const struct {
    std::string argument;
    Command expected;
  } cases[] = {
      {"", Command::kUndo},
      {"--dry-run", Command::kUndoDryRun},
      {"--dry-run ", Command::kUnknownOption},
      {"--undo", Command::kUnknownOption},
      {"/q", Command::kUnknownOption},
      {"-n", Command::kUnknownOption},
      {"x", Command::kUnknownOption},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseUndoCommand(c.argument), c.expected)
        << "'" << c.argument << "'";
  }
}
