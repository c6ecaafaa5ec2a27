// The argument rule: a table of the known forms, nothing else.
#include "shell/arguments.h"

#include <cstddef>

namespace {

struct Form {
  std::string_view First;
  std::string_view Second;  // empty for a form of one argument
  Command Chosen;
  bool TakesMore;  // what follows the form is ignored, not refused
};

constexpr Form kForms[] = {
    {"", "", Command::kRun, false},
    {"/q", "", Command::kRun, true},
    {"/Q", "", Command::kRun, true},
    {"/?", "", Command::kHelpScreen, true},
    {"--undo", "--dry-run", Command::kUndoDryRun, false},
    {"--dry-run", "--undo", Command::kUndoDryRun, false},
    {"--help", "", Command::kUsage, false},
    {"--version", "", Command::kVersion, false},
    {"--dry-run", "", Command::kDryRun, false},
    {"--undo", "", Command::kUndo, false},
};

}  // namespace

// A form of two arguments is looked for before the one-argument form of the
// same first word (the table's order).
Choice ChooseCommand(const std::vector<std::string_view>& arguments) {
  const std::size_t count = arguments.size();
  const auto argument = [&](std::size_t index) {
    return index < count ? arguments[index] : std::string_view();
  };
  // What is refused is the empty argument itself, not what follows it.
  if (count > 1 && arguments[0].empty()) return {Command::kUnknownOption, 1};
  for (const Form& form : kForms) {
    if (argument(0) != form.First) continue;
    if (!form.Second.empty() && argument(1) != form.Second) continue;
    const std::size_t length = form.Second.empty() ? 1 : 2;
    if (!form.TakesMore && count > length) {
      return {Command::kUnknownOption, static_cast<int>(length) + 1};
    }
    return {form.Chosen};
  }
  return {Command::kUnknownOption, 1};
}
