// The terminal test on POSIX: isatty on standard output.
#include "platform/terminal.h"

#include <unistd.h>

bool DosQueryOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
