// velmor's entry: the failure frame, then help, an option or the run.
#include <new>

#include "engine/preview.h"
#include "engine/rename_all.h"
#include "platform/console.h"
#include "platform/exceptions.h"
#include "shell/arguments.h"
#include "shell/failure_report.h"
#include "shell/screens.h"

namespace {

void Dispatch() {
  switch (ChooseCommand(FirstArgumentText())) {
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
      ShowUnknownOption(FirstArgumentText());
      break;
    case Command::kRun:
      RenameAll();
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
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
