// The argument rule: a table of the known forms, nothing else.
#include "shell/arguments.h"

namespace {

struct Form {
  std::string_view First;
  std::string_view Second;  // empty for a form of one argument
  Command Chosen;
  bool TakesMore;  // what follows the form is ignored, not refused
};

constexpr Form kForms[] = {
    {"", "", Command::kRun, true},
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
Choice ChooseCommand(std::string_view first, std::string_view second,
                     std::string_view third) {
  for (const Form& form : kForms) {
    if (first != form.First) continue;
    if (!form.Second.empty() && second != form.Second) continue;
    const bool pair = !form.Second.empty();
    if (!form.TakesMore && !(pair ? third : second).empty()) {
      return {Command::kUnknownOption, pair ? 3 : 2};
    }
    return {form.Chosen};
  }
  return {Command::kUnknownOption, 1};
}
