// The choice of command from the first argument.
#ifndef VELMOR_SHELL_ARGUMENTS_H_
#define VELMOR_SHELL_ARGUMENTS_H_

#include <string_view>

enum class Command { kHelp, kVersion, kDryRun, kUnknownOption, kRun };

// Options and paths are refused rather than taken for a run: a user who
// types one expects it to be read, and renaming every file of the current
// directory is no answer to that.
Command ChooseCommand(std::string_view argument);

#endif  // VELMOR_SHELL_ARGUMENTS_H_
