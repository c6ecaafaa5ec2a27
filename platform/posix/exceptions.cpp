// Processor exceptions on POSIX: signal handlers on an alternate stack.
#include "platform/exceptions.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/system_calls.h"

namespace {

// Routes four fatal signals to one installed handler: the signal and its code become a report, the
// processor state is added, and the handler runs on the alternate stack. Installing sets up that
// stack and the handler pointer before hooking the signals, so the first signal finds both.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

ExceptionHandler installed = nullptr;
// Separate memory lets a handler run even when the fault is an overflow of the normal stack.
alignas(16) char alternate_stack[64 * 1024];

ExceptionKind KindOf(int signal_number, int code) {
  switch (signal_number) {
    case SIGFPE:
      if (code == FPE_INTDIV) return ExceptionKind::kIntegerDivideByZero;
      if (code == FPE_INTOVF) return ExceptionKind::kIntegerOverflow;
      return ExceptionKind::kFloatingPoint;
    case SIGILL:
      return code == ILL_PRVOPC || code == ILL_PRVREG
                 ? ExceptionKind::kPrivilegedInstruction
                 : ExceptionKind::kIllegalInstruction;
    default:
      // Both SIGSEGV and SIGBUS arrive here.
      return ExceptionKind::kAccessViolation;
  }
}

void OnSignal(int signal_number, siginfo_t* info, void* context) {
  ExceptionReport report{KindOf(signal_number, info->si_code), 0, 0};
  ReadProcessorState(*info, context, report);
  if (installed != nullptr) installed(report);
  // A handler that returns gets the default action once the instruction
  // runs again.
  signal(signal_number, SIG_DFL);
}

}  // namespace

APIRET DosSetExceptionHandler(ExceptionHandler handler) {
  stack_t stack;
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  stack.ss_flags = 0;
  sigaltstack(&stack, nullptr);
  installed = handler;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kSignals)
    sigaction(signal_number, &action, nullptr);
  return NO_ERROR;
}

APIRET DosUnsetExceptionHandler() {
  installed = nullptr;
  for (const int signal_number : kSignals) signal(signal_number, SIG_DFL);
  return NO_ERROR;
}

// Skips atexit handlers and stdio flushing; a parent that waits sees only the low eight bits, so
// 256 arrives as 0.
void DosExit(std::uint32_t code) { _exit(static_cast<int>(code)); }
