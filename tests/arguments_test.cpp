#include "shell/arguments.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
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

// The first argument alone: the known forms and everything that looks
// like one.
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
    const Choice choice = ChooseCommand({c.argument});
    EXPECT_EQ(choice.Chosen, c.expected) << "'" << c.argument << "'";
    if (c.expected == Command::kUnknownOption) {
      EXPECT_EQ(choice.Refused, 1) << "'" << c.argument << "'";
    }
  }
}

namespace {

// What the command line means, told as a user reads the manual rather than
// as the program's table: the old forms read the first argument alone, but
// that an empty one must stand alone; a Unix option stands alone, but that
// --undo and --dry-run together, in either order, preview the undo;
// whatever is left over, empty or not, is the argument refused.
Choice Meaning(const std::vector<std::string>& arguments) {
  const std::string first = arguments.empty() ? "" : arguments[0];
  if (first.empty()) {
    if (arguments.size() > 1) return {Command::kUnknownOption, 1};
    return {Command::kRun};
  }
  if (first == "/q" || first == "/Q") return {Command::kRun};
  if (first == "/?") return {Command::kHelpScreen};
  const std::map<std::string, Command> alone = {
      {"--help", Command::kUsage},
      {"--version", Command::kVersion},
      {"--dry-run", Command::kDryRun},
      {"--undo", Command::kUndo},
  };
  if (!alone.contains(first)) return {Command::kUnknownOption, 1};
  if (arguments.size() > 1 &&
      std::set<std::string>{first, arguments[1]} ==
          std::set<std::string>{"--undo", "--dry-run"}) {
    if (arguments.size() > 2) return {Command::kUnknownOption, 3};
    return {Command::kUndoDryRun};
  }
  if (arguments.size() > 1) return {Command::kUnknownOption, 2};
  return {alone.at(first)};
}

}  // namespace

// Every command line of none to three words drawn from the options, their
// near misses and the empty text means what the manual says.
TEST(ChooseCommand, EveryCommandLineOfThreeWordsMeansWhatTheManualSays) {
  const std::string words[] = {
      "",          "/q",     "/Q",         "/?",     "--help", "--version",
      "--dry-run", "--undo", "--dry-run ", "--UNDO", "-n",     "x",
  };
  std::vector<std::vector<std::string>> lines = {{}};
  for (std::size_t shorter = 0; shorter < lines.size(); ++shorter) {
    if (lines[shorter].size() == 3) continue;
    for (const std::string& word : words) {
      std::vector<std::string> line = lines[shorter];
      line.push_back(word);
      lines.push_back(line);
    }
  }
  for (const std::vector<std::string>& line : lines) {
    const Choice expected = Meaning(line);
    const Choice chosen =
        ChooseCommand(std::vector<std::string_view>(line.begin(), line.end()));
    const std::string shown = testing::PrintToString(line);
    EXPECT_EQ(chosen.Chosen, expected.Chosen) << shown;
    if (expected.Chosen == Command::kUnknownOption) {
      EXPECT_EQ(chosen.Refused, expected.Refused) << shown;
    }
  }
}

// The cases a user meets, spelled out.
TEST(ChooseCommand, TheSecondArgument) {
  const struct {
    std::vector<std::string> arguments;
    Command expected;
    int refused;
  } cases[] = {
      {{"--undo", "--dry-run"}, Command::kUndoDryRun, 0},
      {{"--dry-run", "--undo"}, Command::kUndoDryRun, 0},
      {{"--dry-run", "--dry-run"}, Command::kUnknownOption, 2},
      {{"--undo", "--undo"}, Command::kUnknownOption, 2},
      {{"--dry-run", "/q"}, Command::kUnknownOption, 2},
      {{"--help", "--version"}, Command::kUnknownOption, 2},
      {{"--version", "x"}, Command::kUnknownOption, 2},
      {{"--undo", "--dry-run", "--undo"}, Command::kUnknownOption, 3},
      {{"/q", "--undo"}, Command::kRun, 0},
      {{"/?", "--dry-run"}, Command::kHelpScreen, 0},
      {{"x", "--undo"}, Command::kUnknownOption, 1},
      // An empty argument stands alone or is refused, wherever it stands.
      {{""}, Command::kRun, 0},
      {{"\"\""}, Command::kRun, 0},
      {{"/q", ""}, Command::kRun, 0},
      {{"", "--undo"}, Command::kUnknownOption, 1},
      {{"", "--dry-run"}, Command::kUnknownOption, 1},
      {{"\"\"", "--dry-run"}, Command::kUnknownOption, 1},
      {{"", ""}, Command::kUnknownOption, 1},
      {{"--undo", "", "--dry-run"}, Command::kUnknownOption, 2},
      {{"--dry-run", ""}, Command::kUnknownOption, 2},
      {{"--dry-run", "", "x"}, Command::kUnknownOption, 2},
      {{"--undo", "--dry-run", ""}, Command::kUnknownOption, 3},
      {{"--help", ""}, Command::kUnknownOption, 2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv_text = {"velmor"};
    argv_text.insert(argv_text.end(), c.arguments.begin(), c.arguments.end());
    FirstOf(argv_text);
    std::vector<std::string_view> arguments;
    for (int i = 1; i <= DosQueryArgumentCount(); ++i) {
      arguments.push_back(DosQueryArgument(i));
    }
    const Choice choice = ChooseCommand(arguments);
    EXPECT_EQ(choice.Chosen, c.expected) << testing::PrintToString(c.arguments);
    if (c.expected == Command::kUnknownOption) {
      EXPECT_EQ(choice.Refused, c.refused)
          << testing::PrintToString(c.arguments);
    }
  }
}
