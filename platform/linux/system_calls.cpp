// The Linux forms: renameat2 with RENAME_NOREPLACE, O_PATH handles,
// /proc/self/exe and the registers of the signal context.
#include "platform/posix/system_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <ucontext.h>

#include <cstdint>

bool HasRenameNoReplace() { return true; }

int RenameNoReplace(int from_dir, const char* from, int to_dir,
                    const char* to) {
  return renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE);
}

int OpenDirHandle(int dir, const char* name) {
  return openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool QueryProgramFile(struct stat& info) {
  // The link names the file the kernel runs, even one removed or replaced
  // since the start.
  return stat("/proc/self/exe", &info) == 0;
}

void ReadProcessorState(const siginfo_t& info, const void* context,
                        ExceptionReport& report) {
#if defined(__x86_64__)
  (void)info;
  const auto* machine = static_cast<const ucontext_t*>(context);
  report.CodeSelector = machine->uc_mcontext.gregs[REG_CSGSFS] & 0xffff;
  report.InstructionAddress =
      static_cast<std::uint64_t>(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  (void)info;
  const auto* machine = static_cast<const ucontext_t*>(context);
  report.CodeSelector = machine->uc_mcontext.gregs[REG_CS] & 0xffff;
  report.InstructionAddress =
      static_cast<std::uint32_t>(machine->uc_mcontext.gregs[REG_EIP]);
#else
  (void)context;
  report.CodeSelector = 0;
  report.InstructionAddress = reinterpret_cast<std::uintptr_t>(info.si_addr);
#endif
}
