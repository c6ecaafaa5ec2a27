// velmor's entry: the failure frame, then help, an option or the run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <string_view>
#include <vector>

#include "engine/preview.h"
#include "engine/rename_all.h"
#include "engine/run_state.h"
#include "engine/undo.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/exceptions.h"
#include "platform/terminal.h"
#include "screens/failure_report.h"
#include "screens/screens.h"
#include "shell/arguments.h"

namespace {

// The run ends with 0 whether it renamed or stopped, as on OS/2.
constexpr std::uint32_t kExitDone = 0;
constexpr std::uint32_t kExitUnknownOption = 2;

// --undo shows its passes on a terminal and writes plain lines anywhere
// else; its status says whether every file is back.
std::uint32_t Undo(UndoMode mode) {
  if (mode == UndoMode::kPreview || !DosQueryOutputIsTerminal()) {
    ConsoleUseUnixLines(ConsoleStream::kStandardOutput);
  }
  UndoRename(mode);
  return Run.ExitCode;
}

// The place of the first argument that asks for a modifier not carried out
// yet, which is refused as unknown until it is; 0 without one.
int FirstPendingModifier(const std::vector<std::string_view>& arguments) {
  constexpr std::string_view kPending[] = {"--append", "--widen", "--json",
                                           "--recursive"};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (std::find(std::begin(kPending), std::end(kPending), arguments[i]) !=
        std::end(kPending)) {
      return static_cast<int>(i) + 1;
    }
  }
  return 0;
}

// The Unix options write plain lines for Unix tools; the run and the help
// screen keep the console's screen.
std::uint32_t Dispatch() {
  std::vector<std::string_view> arguments;
  for (int i = 1; i <= DosQueryArgumentCount(); ++i) {
    arguments.push_back(DosQueryArgument(i));
  }
  Choice choice = ChooseCommand(arguments);
  const Modifiers& with = choice.With;
  if (with.Append || with.Widen || with.Json || with.Recursive)
    choice = {Command::kUnknownOption, FirstPendingModifier(arguments)};
  Run.Naming = {with.NumberOrder, with.Group};
  switch (choice.Chosen) {
    case Command::kRun:
      RenameAll(false);
      break;
    case Command::kQuietRun:
      RenameAll(true);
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
    case Command::kUndo:
      return Undo(UndoMode::kRestore);
    case Command::kUndoDryRun:
      return Undo(UndoMode::kPreview);
    case Command::kUnknownOption:
      ConsoleUseUnixLines(ConsoleStream::kStandardError);
      ShowUnknownOption(DosQueryArgument(choice.Refused));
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
