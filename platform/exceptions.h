// Processor exceptions and the end of the process.
//
// Where OS/2 calls an exception handler registered for the thread, this
// host delivers a signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL); the handler runs
// on a stack of its own, so a stack overflow is reported too. A handler runs
// in a signal context: it may use only async-signal-safe calls (such as
// ConsoleWriteDirect) and must end the process with DosExit.
#ifndef VELMOR_PLATFORM_EXCEPTIONS_H_
#define VELMOR_PLATFORM_EXCEPTIONS_H_

#include <cstdint>

#include "platform/errors.h"

enum class ExceptionKind {
  kAccessViolation,
  kIntegerDivideByZero,
  kIntegerOverflow,
  kFloatingPoint,
  kIllegalInstruction,
  kPrivilegedInstruction,
};

struct ExceptionReport {
  ExceptionKind Kind;
  std::uint64_t CodeSelector;        // CS where the processor has one, else 0
  std::uint64_t InstructionAddress;  // where the exception was raised
};

using ExceptionHandler = void (*)(const ExceptionReport& report);

[[nodiscard]] APIRET DosSetExceptionHandler(ExceptionHandler handler);
[[nodiscard]] APIRET DosUnsetExceptionHandler();

// Ends the whole process at once with code; nothing is flushed.
[[noreturn]] void DosExit(std::uint32_t code);

#endif  // VELMOR_PLATFORM_EXCEPTIONS_H_
