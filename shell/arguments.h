// The choice of command, and of the modifiers before it, from the arguments.
#ifndef VELMOR_SHELL_ARGUMENTS_H_
#define VELMOR_SHELL_ARGUMENTS_H_

#include <string_view>
#include <vector>

#include "engine/naming_options.h"

enum class Command {
  kRun,         // none
  kQuietRun,    // "/q", "/Q" or --quiet
  kHelpScreen,  // "/?": the full help screen, which waits for Enter
  kUsage,       // --help: the short text for Unix users, which never waits
  kVersion,
  kDryRun,
  kUndo,
  kUndoDryRun,  // --undo --dry-run, or --dry-run --undo
  kUnknownOption,
};

struct Modifiers {
  Order NumberOrder = Order::kBytes;
  bool Group = false;
  bool Append = false;
  bool Widen = false;
  bool Json = false;
  bool Recursive = false;
};

struct Choice {
  Command Chosen;
  // For kUnknownOption, the position of the argument refused (1 or more).
  int Refused = 0;
  Modifiers With = {};
  // The position of the first modifier, 0 without one.
  int FirstModifier = 0;
};

// velmor [MODIFIER]... [COMMAND]. Every word is exact (case-sensitive,
// whole text); anything else is an unknown option, never a run: a user who
// mistypes an option or asks for help must not get every file renamed.
// The modifiers (--order=natural, --order=mtime, --group, --append,
// --widen, --json, --recursive) each stand at most once, in any order among
// the Unix words (--quiet, --dry-run, --undo, --help, --version), which
// make one command: --undo and --dry-run together, in either order, make
// one; any other second command is refused. "/q", "/Q" and "/?" end the
// command line: what follows them is ignored, as it always was, and a
// Unix command before them is refused. An empty argument is a run only
// alone: anywhere else it is refused (a variable that expanded to nothing
// must not turn "--dry-run" into words a run ignores).
// Refused, naming the modifier that cannot be had there: a repeated
// modifier (its second place; both --order words are one modifier); any
// modifier with "/?", --help or --version (the first modifier); --order,
// --group, --append or --widen with --undo, which follows its journal
// (the first of them); --widen without --append (--widen). The command's
// refusal is looked at before --widen's.
Choice ChooseCommand(const std::vector<std::string_view>& arguments);

#endif  // VELMOR_SHELL_ARGUMENTS_H_
