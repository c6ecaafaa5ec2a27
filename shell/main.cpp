// velmor's entry: the failure frame, then help, an option or the run.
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

void Dispatch() {
  switch (ChooseCommand(DosQueryArgument(1))) {
    case Command::kHelp:
      ShowHelp();
      break;
    case Command::kVersion:
      ShowVersion();
      break;
    case Command::kDryRun:
      PreviewRename();
      break;
    case Command::kUnknownOption:
      ShowUnknownOption(DosQueryArgument(1));
      break;
    case Command::kRun:
      RenameAll();
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  DosSetCommandLine(argc, argv);
  DosSetExceptionHandler(ReportException);
  try {
    Dispatch();
  } catch (const std::bad_alloc&) {
    ReportHeapFailure();
  }
  DosUnsetExceptionHandler();
  ConsoleFlush();
  DosExit(0);
}
