/*
 * Checks how a command line becomes one command, in two steps. FirstOf stores an argument vector
 * through DosSetCommandLine, and the tests read it back through DosQueryArgument or FirstArgument;
 * ChooseCommand then turns three argument texts into a Choice. The stored command line outlasts
 * the call that set it, so a test that reads arguments must store its own first. ChooseCommand is
 * held to a fixed table, then to Meaning, a second statement of the same rules, and last to whole
 * command lines that pass through the store.
 */
#include "shell/arguments.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/command_line.h"

namespace {

// Stores the whole vector as the command line and returns argument 1 as it reads back. The closing
// null pointer is not counted, as with main's argc: {"velmor", "/q"} gives three pointers and a
// count of 2.
std::string FirstOf(std::vector<std::string> argv_text) {
  std::vector<char*> argv;
  // By reference, since data() of a loop copy would dangle after each turn.
  for (std::string& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);
  DosSetCommandLine(static_cast<int>(argv_text.size()), argv.data());
  return std::string(DosQueryArgument(1));
}

}  // namespace

// The two ends are treated apart, so no matching pair is needed: "/q with only its opening quote
// still gives /q. One quote goes from each end and no more, so a doubled pair leaves a single
// pair, and a quote inside the text stays.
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

// The cut belongs to FirstArgument and not to the store: the same 300 characters come back as 255
// there and as 300 from DosQueryArgument.
TEST(FirstArgument, IsCutAt255AsAShortText) {
  FirstOf({"velmor", std::string(300, 'x')});
  EXPECT_EQ(FirstArgument().Length, 255);
  EXPECT_EQ(DosQueryArgument(1).size(), 300u);
}

// The first argument alone: the known forms and everything that looks
// like one.
TEST(ChooseCommand, OnlyTheKnownFormsExactly) {
  struct Case {
    // A std::string rather than a char pointer, so that the case of /q followed by a NUL keeps its
    // length of 3. Read up to the NUL it would be plain /q, which runs.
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
    const Choice choice = ChooseCommand(c.argument, "", "");
    EXPECT_EQ(choice.Chosen, c.expected) << "'" << c.argument << "'";
    // Refused is compared for refusals alone. With the second and third arguments empty, only
    // position 1 can be at fault.
    if (c.expected == Command::kUnknownOption) {
      EXPECT_EQ(choice.Refused, 1) << "'" << c.argument << "'";
    }
  }
}

namespace {

// What the command line means, told as a user reads the manual rather than
// as the program's table: the old forms read the first argument alone; a
// Unix option stands alone, but that --undo and --dry-run together, in
// either order, preview the undo; whatever is left over is the argument
// refused.
Choice Meaning(const std::string& first, const std::string& second,
               const std::string& third) {
  // Returns before second and third are looked at, so /q --undo is a normal run.
  if (first.empty() || first == "/q" || first == "/Q") {
    return {Command::kRun};
  }
  if (first == "/?") return {Command::kHelpScreen};
  const std::map<std::string, Command> alone = {
      {"--help", Command::kUsage},
      {"--version", Command::kVersion},
      {"--dry-run", Command::kDryRun},
      {"--undo", Command::kUndo},
  };
  if (!alone.contains(first)) return {Command::kUnknownOption, 1};
  // A set forgets order and folds duplicates: --dry-run --undo equals the pair below, while --undo
  // --undo shrinks to one element, fails the comparison and is refused at position 2.
  const std::set<std::string> pair = {first, second};
  if (pair == std::set<std::string>{"--undo", "--dry-run"}) {
    if (!third.empty()) return {Command::kUnknownOption, 3};
    return {Command::kUndoDryRun};
  }
  // An empty second argument ends the check, and third is not read: --dry-run, "", x is still a
  // dry run.
  if (!second.empty()) return {Command::kUnknownOption, 2};
  return {alone.at(first)};
}

}  // namespace

// Every command line of up to three words drawn from the options and their
// near misses means what the manual says.
TEST(ChooseCommand, EveryCommandLineOfThreeWordsMeansWhatTheManualSays) {
  // Twelve words in three places give 1728 command lines. The near misses differ from an option by
  // a trailing blank or by case, so a loose comparison would show up here.
  const std::string words[] = {
      "",          "/q",     "/Q",         "/?",     "--help", "--version",
      "--dry-run", "--undo", "--dry-run ", "--UNDO", "-n",     "x",
  };
  for (const std::string& first : words) {
    for (const std::string& second : words) {
      for (const std::string& third : words) {
        const Choice expected = Meaning(first, second, third);
        const Choice chosen = ChooseCommand(first, second, third);
        const std::string shown =
            "'" + first + "' '" + second + "' '" + third + "'";
        EXPECT_EQ(chosen.Chosen, expected.Chosen) << shown;
        if (expected.Chosen == Command::kUnknownOption) {
          EXPECT_EQ(chosen.Refused, expected.Refused) << shown;
        }
      }
    }
  }
}

// The cases a user meets, spelled out.
TEST(ChooseCommand, TheSecondArgument) {
  const struct {
    std::vector<std::string> arguments;
    Command expected;
    // Position of the refused argument, counted from 1; 0 where nothing is refused, and then not
    // compared.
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
      {{"--dry-run", "", "x"}, Command::kDryRun, 0},
      {{"/q", "--undo"}, Command::kRun, 0},
      {{"/?", "--dry-run"}, Command::kHelpScreen, 0},
      {{"", "--undo"}, Command::kRun, 0},
      {{"x", "--undo"}, Command::kUnknownOption, 1},
  };
  for (const auto& c : cases) {
    // The program name takes place 0, so the case's own arguments count from 1. Cases with fewer
    // than three arguments still ask for the third, which must read as empty: otherwise --undo
    // --dry-run would be refused at position 3.
    std::vector<std::string> argv_text = {"velmor"};
    argv_text.insert(argv_text.end(), c.arguments.begin(), c.arguments.end());
    FirstOf(argv_text);
    const Choice choice = ChooseCommand(
        DosQueryArgument(1), DosQueryArgument(2), DosQueryArgument(3));
    EXPECT_EQ(choice.Chosen, c.expected) << testing::PrintToString(c.arguments);
    if (c.expected == Command::kUnknownOption) {
      EXPECT_EQ(choice.Refused, c.refused)
          << testing::PrintToString(c.arguments);
    }
  }
}
