// The choice of command from the first argument.
#ifndef VELMOR_SHELL_ARGUMENTS_H_
#define VELMOR_SHELL_ARGUMENTS_H_

#include <string_view>

enum class Command {
  kRun,         // none, "/q" or "/Q": the run reads the quiet test itself
  kHelpScreen,  // "/?": the full help screen, which waits for Enter
  kUsage,       // --help: the short text for Unix users, which never waits
  kVersion,
  kDryRun,
  kUndo,        // --undo; a second argument may follow
  kUndoDryRun,
  kUnknownOption,
};

// The first argument names its command exactly (case-sensitive, whole
// text); anything else is an unknown option, never a run: a user who
// mistypes an option or asks for help must not get every file renamed.
Command ChooseCommand(std::string_view argument);

// After --undo, the one place a second argument is read: none, or
// --dry-run; anything else is an unknown option.
Command ChooseUndoCommand(std::string_view second);

#endif  // VELMOR_SHELL_ARGUMENTS_H_
