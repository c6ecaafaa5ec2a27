// Whether standard output is a terminal, for a command that shows its
// progress on a screen and writes plain lines anywhere else.
#ifndef VELMOR_PLATFORM_TERMINAL_H_
#define VELMOR_PLATFORM_TERMINAL_H_

[[nodiscard]] bool DosQueryOutputIsTerminal();

#endif  // VELMOR_PLATFORM_TERMINAL_H_
