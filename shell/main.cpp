// velmor's entry: the failure frame, then help, an option or the run.
#include <cstdint>
#include <new>

#include "engine/preview.h"
#include "engine/rename_all.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/exceptions.h"
#include "screens/failure_report.h"
#include "screens/screens.h"
#include "shell/arguments.h"

namespace {

// The run ends with 0 whether it renamed or stopped, as on OS/2.
constexpr std::uint32_t kExitDone = 0;
constexpr std::uint32_t kExitUnknownOption = 2;

// The Unix options write plain lines for Unix tools; the run and the help
// screen keep the console's screen.
std::uint32_t Dispatch() {
  switch (ChooseCommand(DosQueryArgument(1))) {
    case Command::kRun:
      RenameAll();
      break;
    case Command::kHelpScreen:
      ShowHelp();
      break;
    case Command::kUsage:
      ConsoleUseUnixLines(ConsoleStream::kStandardOutput);
      ShowUsage();
      break;
    case Command::kVersion:
      ConsoleUseUnixLines(ConsoleStream::kStandardOutput);
      ShowVersion();
      break;
    case Command::kDryRun:
      ConsoleUseUnixLines(ConsoleStream::kStandardOutput);
      PreviewRename();
      break;
    case Command::kUnknownOption:
      ConsoleUseUnixLines(ConsoleStream::kStandardError);
      ShowUnknownOption(DosQueryArgument(1));
      return kExitUnknownOption;
  }
  return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  DosSetCommandLine(argc, argv);
  DosSetExceptionHandler(ReportException);
  std::uint32_t status = kExitDone;
  try {
    status = Dispatch();
  } catch (const std::bad_alloc&) {
    ReportHeapFailure();
  }
  DosUnsetExceptionHandler();
  ConsoleFlush();
  DosExit(status);
}
