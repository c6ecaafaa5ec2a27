// The process's command line, as the host hands it over.
//
// OS/2 gives a program its command string; this host has already split it
// into arguments. The first argument is argv[1] (empty when absent) with one
// double quote at its very start and one at its very end removed, so a
// quoted "/q" is the two characters /q.
#ifndef VELMOR_PLATFORM_COMMAND_LINE_H_
#define VELMOR_PLATFORM_COMMAND_LINE_H_

#include <string_view>

#include "platform/short_text.h"

// Keeps the arguments main was given; call it first.
void DosSetCommandLine(int argc, char** argv);

// Argument number position (1 for the first; 0 is the name the program was
// started by), empty when absent. Only the first has its enclosing quotes
// removed.
std::string_view DosQueryArgument(int position);

// How many arguments follow the program's name, empty ones too.
int DosQueryArgumentCount();

// The first argument as the program's ShortText (cut at 255 characters).
ShortText FirstArgument();

#endif  // VELMOR_PLATFORM_COMMAND_LINE_H_
