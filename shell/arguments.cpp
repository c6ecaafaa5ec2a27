// The first-argument rule: a table of the known forms, nothing else.
#include "shell/arguments.h"

namespace {

struct Form {
  std::string_view Argument;
  Command Chosen;
};

constexpr Form kForms[] = {
    {"", Command::kRun},
    {"/q", Command::kRun},
    {"/Q", Command::kRun},
    {"/?", Command::kHelpScreen},
    {"--help", Command::kUsage},
    {"--version", Command::kVersion},
    {"--dry-run", Command::kDryRun},
    {"--undo", Command::kUndo},
};

}  // namespace

Command ChooseCommand(std::string_view argument) {
  for (const Form& form : kForms) {
    if (argument == form.Argument) return form.Chosen;
  }
  return Command::kUnknownOption;
}

Command ChooseUndoCommand(std::string_view second) {
  if (second.empty()) return Command::kUndo;
  if (second == "--dry-run") return Command::kUndoDryRun;
  return Command::kUnknownOption;
}
