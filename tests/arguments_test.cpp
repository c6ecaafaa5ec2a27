/*
 * Checks how a command line becomes a command, at two levels: the reading of raw argv words, and
 * ChooseCommand's choice from words already read. FirstOf stores a command line in the state that
 * DosQueryArgument, DosQueryArgumentCount and FirstArgument read, so a test must call it before it
 * queries them. The other tests hand their words straight to ChooseCommand. Meaning restates the
 * rules for commands without modifiers as a second implementation, and one test holds
 * ChooseCommand to it over generated lines. Fixed tables cover spelling, quotes, empty words and
 * modifiers. The position refused is compared only where a refusal is expected.
 */
#include "shell/arguments.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_line.h"

namespace {

// Takes its words by value because argv needs writable characters, which the strings of this copy
// provide. Some callers drop the result and want only the command line it sets.
std::string FirstOf(std::vector<std::string> argv_text) {
  std::vector<char*> argv;
  // The loop variable must be a reference: a copy would die at the end of each pass and leave its
  // pointer dangling in argv.
  for (std::string& argument : argv_text) argv.push_back(argument.data());
  // Ends the array with a null pointer, as the argv given to main does. The count passed on comes
  // from argv_text, so this entry is not counted.
  argv.push_back(nullptr);
  DosSetCommandLine(static_cast<int>(argv_text.size()), argv.data());
  return std::string(DosQueryArgument(1));
}

}  // namespace

TEST(FirstArgument, OneQuoteAtEachEndIsRemoved) {
  // With the program's name alone there is no argument 1, and the query answers with an empty
  // text.
  EXPECT_EQ(FirstOf({"velmor"}), "");
  EXPECT_EQ(FirstOf({"velmor", "/q"}), "/q");
  EXPECT_EQ(FirstOf({"velmor", "\"/q\""}), "/q");
  // Only the outer pair goes: of two quotes at each end, one at each end stays in the text.
  EXPECT_EQ(FirstOf({"velmor", "\"\"/q\"\""}), "\"/q\"");
  // The two ends are treated separately, so an opening quote without a partner is removed as well.
  // A quote inside the text, as in the next case, stays.
  EXPECT_EQ(FirstOf({"velmor", "\"/q"}), "/q");
  EXPECT_EQ(FirstOf({"velmor", "a\"b"}), "a\"b");
  // Here one character is both the first and the last; it is removed once and leaves an empty
  // text.
  EXPECT_EQ(FirstOf({"velmor", "\""}), "");
  EXPECT_EQ(FirstOf({"velmor", "x", "/q"}), "x") << "only argv[1] counts";
}

TEST(FirstArgument, IsCutAt255AsAShortText) {
  FirstOf({"velmor", std::string(300, 'x')});
  // The limit belongs to FirstArgument alone. DosQueryArgument still gives all 300 characters of
  // the same argument, so ChooseCommand, which main feeds from it, sees long words whole.
  EXPECT_EQ(FirstArgument().Length, 255);
  EXPECT_EQ(DosQueryArgument(1).size(), 300u);
}

// The first argument alone: the known forms and everything that looks
// like one.
TEST(ChooseCommand, OnlyTheKnownFormsExactly) {
  struct Case {
    // A std::string and not a char pointer, so that the case built with length 3 keeps its zero
    // byte. Read as a C string it would end after "/q" and pass for a quiet run.
    std::string argument;
    Command expected;
  } cases[] = {
      {"", Command::kRun},
      {"/q", Command::kQuietRun},
      {"/Q", Command::kQuietRun},
      {"--quiet", Command::kQuietRun},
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
      {"--Quiet", Command::kUnknownOption},
      {"--quiet=", Command::kUnknownOption},
      {"/quiet", Command::kUnknownOption},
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
    // A list of one word, even for the empty case: that is one empty argument, not a line without
    // arguments.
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
  // A line without arguments and a line whose first argument is empty share this path, and both
  // are a run when nothing follows.
  const std::string first = arguments.empty() ? "" : arguments[0];
  if (first.empty()) {
    if (arguments.size() > 1) return {Command::kUnknownOption, 1};
    return {Command::kRun};
  }
  // Returns without a look at the later words, which is how "/q x" stays a quiet run. The checks
  // on the number of arguments must therefore come after these two lines.
  if (first == "/q" || first == "/Q") return {Command::kQuietRun};
  if (first == "/?") return {Command::kHelpScreen};
  const std::map<std::string, Command> alone = {
      {"--help", Command::kUsage},     {"--version", Command::kVersion},
      {"--dry-run", Command::kDryRun}, {"--undo", Command::kUndo},
      {"--quiet", Command::kQuietRun},
  };
  // An unknown first word is refused at place 1 before the others are looked at, so "x --undo"
  // names x.
  if (!alone.contains(first)) return {Command::kUnknownOption, 1};
  // Comparing sets makes the order of the two words irrelevant. A repeat such as "--undo --undo"
  // shrinks to a set of one element, does not match, and falls through to the refusal at place 2.
  if (arguments.size() > 1 &&
      std::set<std::string>{first, arguments[1]} ==
          std::set<std::string>{"--undo", "--dry-run"}) {
    // The pair uses up places 1 and 2, so the first word left over is the third, even when it is
    // empty.
    if (arguments.size() > 2) return {Command::kUnknownOption, 3};
    return {Command::kUndoDryRun};
  }
  if (arguments.size() > 1) return {Command::kUnknownOption, 2};
  return {alone.at(first)};
}

}  // namespace

// Every command line of none to three words drawn from the commands, their
// near misses and the empty text means what the manual says.
TEST(ChooseCommand, EveryCommandLineOfThreeWordsMeansWhatTheManualSays) {
  const std::string words[] = {
      "",          "/q",        "/Q",      "/?",         "--help",
      "--version", "--dry-run", "--undo",  "--dry-run ", "--UNDO",
      "-n",        "x",         "--quiet",
  };
  std::vector<std::vector<std::string>> lines = {{}};
  // Grows the list while walking it: each line shorter than three words adds itself plus each of
  // the 13 words at the end. That gives 1 + 13 + 169 + 2197 = 2380 lines. Lines of three words add
  // nothing, which ends the loop. It goes by index because push_back may move the elements and
  // invalidate iterators.
  for (std::size_t shorter = 0; shorter < lines.size(); ++shorter) {
    if (lines[shorter].size() == 3) continue;
    for (const std::string& word : words) {
      // A copy, since a reference into lines could dangle once push_back reallocates.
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
    // Compared only for kUnknownOption; the 0 in the other rows is a filler.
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
      {{"/q", "--undo"}, Command::kQuietRun, 0},
      {{"/?", "--dry-run"}, Command::kHelpScreen, 0},
      {{"x", "--undo"}, Command::kUnknownOption, 1},
      // An empty argument stands alone or is refused, wherever it stands.
      {{""}, Command::kRun, 0},
      {{"\"\""}, Command::kRun, 0},
      {{"/q", ""}, Command::kQuietRun, 0},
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
    // The program's name takes place 0, so the arguments count from 1, as Refused does.
    std::vector<std::string> argv_text = {"velmor"};
    argv_text.insert(argv_text.end(), c.arguments.begin(), c.arguments.end());
    // Called for its effect on the stored command line. Going through it has the quotes removed
    // first, which is why a word of two quotes reaches ChooseCommand as an empty argument.
    FirstOf(argv_text);
    std::vector<std::string_view> arguments;
    // Collects the words with the same loop as Dispatch in main.cpp, so these cases cover the path
    // of a real start.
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

namespace {

struct ModifierCase {
  std::vector<std::string_view> arguments;
  Command expected;
  int refused;  // for kUnknownOption, else the first modifier's place
  // Left out, it expects no modifier at all. The "/q --append" row uses this to show that an
  // ignored word sets nothing.
  Modifiers with = {};
};

// Fills Modifiers by position, so the parameters must keep the order of its fields. The five flags
// are all bool: swapping two fields there would still compile and test the wrong ones.
// With(kBytes, false, false, false, true), for example, sets Json alone.
Modifiers With(Order order, bool group = false, bool append = false,
               bool widen = false, bool json = false, bool recursive = false) {
  return {order, group, append, widen, json, recursive};
}

}  // namespace

// velmor [MODIFIER]... [COMMAND]: what each line gives, and the argument
// each refusal names.
TEST(ChooseCommand, ModifiersAndTheirRefusals) {
  constexpr Order kBytes = Order::kBytes;
  const ModifierCase cases[] = {
      // Each modifier alone is a run with it.
      {{"--order=natural"}, Command::kRun, 1, With(Order::kNatural)},
      {{"--order=mtime"}, Command::kRun, 1, With(Order::kMtime)},
      {{"--group"}, Command::kRun, 1, With(kBytes, true)},
      {{"--append"}, Command::kRun, 1, With(kBytes, false, true)},
      {{"--json"}, Command::kRun, 1, With(kBytes, false, false, false, true)},
      {{"--recursive"},
       Command::kRun,
       1,
       With(kBytes, false, false, false, false, true)},
      // All of them, in any order among the Unix words.
      {{"--recursive", "--json", "--widen", "--append", "--group",
        "--order=mtime"},
       Command::kRun,
       1,
       With(Order::kMtime, true, true, true, true, true)},
      {{"--append", "--widen"},
       Command::kRun,
       1,
       With(kBytes, false, true, true)},
      {{"--widen", "--append"},
       Command::kRun,
       1,
       With(kBytes, false, true, true)},
      {{"--group", "--quiet"}, Command::kQuietRun, 1, With(kBytes, true)},
      {{"--quiet", "--group"}, Command::kQuietRun, 2, With(kBytes, true)},
      {{"--dry-run", "--order=natural"},
       Command::kDryRun,
       2,
       With(Order::kNatural)},
      {{"--undo", "--json", "--dry-run"},
       Command::kUndoDryRun,
       2,
       With(kBytes, false, false, false, true)},
      {{"--recursive", "--undo"},
       Command::kUndo,
       1,
       With(kBytes, false, false, false, false, true)},
      {{"--json", "--dry-run", "--undo"},
       Command::kUndoDryRun,
       1,
       With(kBytes, false, false, false, true)},
      // "/q" and "/Q" come last, and take the modifiers before them; what
      // follows them is ignored.
      {{"--group", "/q"}, Command::kQuietRun, 1, With(kBytes, true)},
      {{"--append", "/Q", "--bogus"},
       Command::kQuietRun,
       1,
       With(kBytes, false, true)},
      {{"/q", "--append"}, Command::kQuietRun, 0},
      {{"/q", "--widen"}, Command::kQuietRun, 0},
      {{"/?", "--group"}, Command::kHelpScreen, 0},
      // Unknown words, near misses of the modifiers.
      {{"--order"}, Command::kUnknownOption, 1},
      {{"--order="}, Command::kUnknownOption, 1},
      {{"--order=name"}, Command::kUnknownOption, 1},
      {{"--order=Natural"}, Command::kUnknownOption, 1},
      {{"--order", "natural"}, Command::kUnknownOption, 1},
      {{"--groups"}, Command::kUnknownOption, 1},
      {{"--GROUP"}, Command::kUnknownOption, 1},
      {{"--group="}, Command::kUnknownOption, 1},
      {{"--group", "--bogus"}, Command::kUnknownOption, 2},
      {{"--group", "x"}, Command::kUnknownOption, 2},
      {{"--group", ""}, Command::kUnknownOption, 2},
      {{"", "--group"}, Command::kUnknownOption, 1},
      // A repeat: its second place. Both --order words are one modifier.
      {{"--group", "--group"}, Command::kUnknownOption, 2},
      {{"--json", "--dry-run", "--json"}, Command::kUnknownOption, 3},
      {{"--order=natural", "--order=mtime"}, Command::kUnknownOption, 2},
      {{"--order=mtime", "--order=mtime"}, Command::kUnknownOption, 2},
      // Two commands: the second.
      {{"--group", "--dry-run", "--quiet"}, Command::kUnknownOption, 3},
      {{"--quiet", "/q"}, Command::kUnknownOption, 2},
      {{"--dry-run", "--group", "/q"}, Command::kUnknownOption, 3},
      // --widen without --append: --widen.
      {{"--widen"}, Command::kUnknownOption, 1},
      {{"--group", "--widen", "--dry-run"}, Command::kUnknownOption, 2},
      {{"--widen", "/q"}, Command::kUnknownOption, 1},
      {{"/q", "--widen"}, Command::kQuietRun, 0},
      // An undo follows its journal: the first of the modifiers of order
      // and numbering.
      {{"--undo", "--order=natural"}, Command::kUnknownOption, 2},
      {{"--order=mtime", "--undo"}, Command::kUnknownOption, 1},
      {{"--undo", "--group"}, Command::kUnknownOption, 2},
      {{"--append", "--undo", "--dry-run"}, Command::kUnknownOption, 1},
      {{"--json", "--undo", "--widen", "--append"}, Command::kUnknownOption, 3},
      {{"--undo", "--widen"}, Command::kUnknownOption, 2},
      {{"--json", "--recursive", "--dry-run", "--group", "--undo"},
       Command::kUnknownOption,
       4},
      // Help and version take no modifier: the first.
      {{"--group", "/?"}, Command::kUnknownOption, 1},
      {{"--json", "--recursive", "/?"}, Command::kUnknownOption, 1},
      {{"--help", "--json"}, Command::kUnknownOption, 2},
      {{"--recursive", "--help"}, Command::kUnknownOption, 1},
      {{"--version", "--order=natural"}, Command::kUnknownOption, 2},
      {{"--widen", "--version"}, Command::kUnknownOption, 1},
  };
  for (const ModifierCase& c : cases) {
    const Choice choice = ChooseCommand(c.arguments);
    const std::string shown = testing::PrintToString(c.arguments);
    EXPECT_EQ(choice.Chosen, c.expected) << shown;
    if (c.expected == Command::kUnknownOption) {
      EXPECT_EQ(choice.Refused, c.refused) << shown;
      // After a refusal only the command and the place are checked; what With and FirstModifier
      // then hold is left open.
      continue;
    }
    // For an accepted line the refused column holds the place of the first modifier: 2 for
    // "--quiet --group", 0 for "/q --append", where the modifier comes too late to count.
    EXPECT_EQ(choice.FirstModifier, c.refused) << shown;
    const Modifiers& with = choice.With;
    // Modifiers has no operator==, so its fields are compared one by one. A new modifier needs its
    // own line here, or a wrong value would go unnoticed.
    EXPECT_EQ(with.NumberOrder, c.with.NumberOrder) << shown;
    EXPECT_EQ(with.Group, c.with.Group) << shown;
    EXPECT_EQ(with.Append, c.with.Append) << shown;
    EXPECT_EQ(with.Widen, c.with.Widen) << shown;
    EXPECT_EQ(with.Json, c.with.Json) << shown;
    EXPECT_EQ(with.Recursive, c.with.Recursive) << shown;
  }
}
