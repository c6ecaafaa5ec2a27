// The argument rule: tables of the known words, nothing else.
#include "shell/arguments.h"

#include <array>
#include <cstddef>
#include <initializer_list>

namespace {

// Each modifier's place in the line, 1 or more, 0 where it is absent.
enum Slot { kOrder, kGroup, kAppend, kWiden, kJson, kRecursive, kSlots };
using Places = std::array<int, kSlots>;

struct ModifierWord {
  std::string_view Word;
  Slot Of;
  Order NumberOrder = Order::kBytes;  // for the --order words
};

// Both --order words share the slot kOrder, so giving the two together is refused just like giving
// one of them twice.
constexpr ModifierWord kModifierWords[] = {
    {"--order=natural", kOrder, Order::kNatural},
    {"--order=mtime", kOrder, Order::kMtime},
    {"--group", kGroup},
    {"--append", kAppend},
    {"--widen", kWiden},
    {"--json", kJson},
    {"--recursive", kRecursive},
};

struct CommandWord {
  std::string_view Word;
  Command Chosen;
};

// The words that end the command line; what follows them is ignored.
constexpr CommandWord kLastWords[] = {
    {"/q", Command::kQuietRun},
    {"/Q", Command::kQuietRun},
    {"/?", Command::kHelpScreen},
};

// Only these words can follow one another, and only as the pair Join accepts. A word in none of
// the tables is refused as unknown.
constexpr CommandWord kUnixWords[] = {
    {"--quiet", Command::kQuietRun},  {"--dry-run", Command::kDryRun},
    {"--undo", Command::kUndo},       {"--help", Command::kUsage},
    {"--version", Command::kVersion},
};

// The array is taken by reference so N is deduced and one function serves both tables. The pointer
// leads into a constant table and stays valid; null means no match. Words match whole and by case.
template <std::size_t N>
const CommandWord* Find(const CommandWord (&words)[N], std::string_view word) {
  for (const CommandWord& known : words) {
    if (known.Word == word) return &known;
  }
  return nullptr;
}

const ModifierWord* FindModifier(std::string_view word) {
  for (const ModifierWord& known : kModifierWords) {
    if (known.Word == word) return &known;
  }
  return nullptr;
}

// The one command --undo and --dry-run make together; none for any other
// two commands.
bool Join(Command& chosen, Command second) {
  // Either order makes the pair. A repeated word such as --undo --undo does not, nor does a third
  // command after the pair, since chosen is then kUndoDryRun.
  const bool pair = (chosen == Command::kUndo && second == Command::kDryRun) ||
                    (chosen == Command::kDryRun && second == Command::kUndo);
  if (pair) chosen = Command::kUndoDryRun;
  return pair;
}

// Lists every Slot but the count kSlots. A new modifier must be added here too, or --help would
// accept it.
constexpr std::initializer_list<Slot> kAllSlots = {kOrder, kGroup, kAppend,
                                                   kWiden, kJson,  kRecursive};

// The first place among the slots given, 0 where none is taken.
int FirstOf(const Places& places, std::initializer_list<Slot> slots) {
  int first = 0;
  for (const Slot slot : slots) {
    const int place = places[slot];
    // With --order at place 3 and --group at place 1 the result is 1. Zero marks an absent
    // modifier and must not win as the smallest.
    if (place > 0 && (first == 0 || place < first)) first = place;
  }
  return first;
}

// The modifier the command cannot take, 0 where it takes them all.
int RefusedModifier(Command chosen, const Places& places) {
  switch (chosen) {
    case Command::kHelpScreen:
    case Command::kUsage:
    case Command::kVersion:
      return FirstOf(places, kAllSlots);
    case Command::kUndo:
    case Command::kUndoDryRun:
      // --json and --recursive are left out because undo takes them.
      return FirstOf(places, {kOrder, kGroup, kAppend, kWiden});
    default:
      break;
  }
  // Checked for the runs and their preview only, after all words are read, so --widen may stand
  // before --append.
  if (places[kWiden] > 0 && places[kAppend] == 0) return places[kWiden];
  return 0;
}

Modifiers ModifiersOf(const Places& places, Order number_order) {
  Modifiers with;
  with.NumberOrder = number_order;
  with.Group = places[kGroup] > 0;
  with.Append = places[kAppend] > 0;
  with.Widen = places[kWiden] > 0;
  with.Json = places[kJson] > 0;
  with.Recursive = places[kRecursive] > 0;
  return with;
}

}  // namespace

Choice ChooseCommand(const std::vector<std::string_view>& arguments) {
  // A single empty argument counts as no argument. Among other words an empty one matches no table
  // and is refused.
  if (arguments.size() == 1 && arguments[0].empty()) return {Command::kRun};
  Places places{};
  Order number_order = Order::kBytes;
  bool commanded = false;
  Command chosen = Command::kRun;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view word = arguments[i];
    // Counted from 1, because 0 means that no argument is at fault.
    const int place = static_cast<int>(i) + 1;
    const Choice refused = {Command::kUnknownOption, place};
    if (const CommandWord* last = Find(kLastWords, word)) {
      // A closing word cannot follow a command, so --quiet /q is refused at place 2. Modifiers
      // before it are still checked after the loop.
      if (commanded) return refused;
      chosen = last->Chosen;
      break;
    }
    if (const ModifierWord* modifier = FindModifier(word)) {
      if (places[modifier->Of] > 0) return refused;
      places[modifier->Of] = place;
      if (modifier->Of == kOrder) number_order = modifier->NumberOrder;
      continue;
    }
    const CommandWord* unix_word = Find(kUnixWords, word);
    if (unix_word == nullptr) return refused;
    // Needed because chosen starts as kRun, which alone cannot tell a default from a command
    // already given.
    if (!commanded) {
      chosen = unix_word->Chosen;
      commanded = true;
    } else if (!Join(chosen, unix_word->Chosen)) {
      return refused;
    }
  }
  const int refused = RefusedModifier(chosen, places);
  if (refused > 0) return {Command::kUnknownOption, refused};
  return {chosen, 0, ModifiersOf(places, number_order),
          FirstOf(places, kAllSlots)};
}
