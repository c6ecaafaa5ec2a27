// The command line: the first argument and what it asks for.
#ifndef VELMOR_SHELL_ARGUMENTS_H_
#define VELMOR_SHELL_ARGUMENTS_H_

#include <string>
#include <string_view>

#include "platform/short_text.h"

void SetCommandLine(int argc, char** argv);

// argv[1] (empty when absent) with one double quote at its very start and
// one at its very end removed. Further arguments are never read.
std::string_view FirstArgumentText();

// The same, as the program's ShortText (cut at 255 characters).
ShortText FirstArgument();

enum class Command { kHelp, kVersion, kDryRun, kUnknownOption, kRun };

// Options and paths are refused rather than taken for a run: a user who
// types one expects it to be read, and renaming every file of the current
// directory is no answer to that.
Command ChooseCommand(std::string_view argument);

#endif  // VELMOR_SHELL_ARGUMENTS_H_
