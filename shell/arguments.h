// The choice of command from the arguments.
#ifndef VELMOR_SHELL_ARGUMENTS_H_
#define VELMOR_SHELL_ARGUMENTS_H_

#include <string_view>
#include <vector>

enum class Command {
  kRun,         // none, "/q" or "/Q": the run reads the quiet test itself
  kHelpScreen,  // "/?": the full help screen, which waits for Enter
  kUsage,       // --help: the short text for Unix users, which never waits
  kVersion,
  kDryRun,
  kUndo,
  kUndoDryRun,  // --undo --dry-run, or --dry-run --undo
  kUnknownOption,
};

struct Choice {
  Command Chosen;
  // For kUnknownOption, the position of the argument refused (1 or more).
  int Refused = 0;
};

// The first argument names its command exactly (case-sensitive, whole
// text); anything else is an unknown option, never a run: a user who
// mistypes an option or asks for help must not get every file renamed.
// After "/q" or "/?", what follows is ignored, as it always was.
// A Unix option is whole by itself, but --undo and --dry-run, which make
// one command in either order; any argument after it, the empty text too,
// is refused as an unknown option, so that a mistyped second option never
// runs the first alone. An empty first argument is a run only alone: with
// arguments after it, it is refused (a variable that expanded to nothing
// must not turn "--dry-run" into words a run ignores).
Choice ChooseCommand(const std::vector<std::string_view>& arguments);

#endif  // VELMOR_SHELL_ARGUMENTS_H_
