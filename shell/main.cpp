// velmor's entry: the failure frame, then help, an option or the run.
#include <cstdint>
#include <new>
#include <string_view>
#include <vector>

#include "engine/preview.h"
#include "engine/rename_all.h"
#include "engine/report.h"
#include "engine/run_state.h"
#include "engine/undo.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/exceptions.h"
#include "platform/terminal.h"
#include "screens/failure_report.h"
#include "screens/records.h"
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

// The place of the first modifier besides --json in a command line that
// ChooseCommand took, where every other word before "/q", "/Q" or "/?" that
// begins with "--" is a command: none is carried out yet.
int FirstModifierButJson(const std::vector<std::string_view>& arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view word = arguments[i];
    if (word == "/q" || word == "/Q" || word == "/?") break;
    if (word.starts_with("--") && word != "--json" && word != "--quiet" &&
        word != "--dry-run" && word != "--undo") {
      return static_cast<int>(i) + 1;
    }
  }
  return 0;
}

// The commands --json writes records for.
bool TakesRecords(Command command) {
  return command == Command::kRun || command == Command::kQuietRun ||
         command == Command::kDryRun || command == Command::kUndo ||
         command == Command::kUndoDryRun;
}

RecordsOf RecordsOfCommand(Command command) {
  switch (command) {
    case Command::kDryRun:
      return RecordsOf::kDryRun;
    case Command::kUndo:
      return RecordsOf::kUndo;
    case Command::kUndoDryRun:
      return RecordsOf::kUndoDryRun;
    default:
      return RecordsOf::kRun;
  }
}

std::uint32_t RunCommand(const Choice& choice);

// The Unix options write plain lines for Unix tools; the run and the help
// screen keep the console's screen; --json writes records, and its status
// says whether every file ended where the command takes it.
std::uint32_t Dispatch() {
  std::vector<std::string_view> arguments;
  for (int i = 1; i <= DosQueryArgumentCount(); ++i) {
    arguments.push_back(DosQueryArgument(i));
  }
  Choice choice = ChooseCommand(arguments);
  // The modifiers not carried out yet are refused as unknown.
  if (const int refused = FirstModifierButJson(arguments);
      choice.FirstModifier > 0 && refused > 0)
    choice = {Command::kUnknownOption, refused};
  if (!choice.With.Json || !TakesRecords(choice.Chosen)) {
    return RunCommand(choice);
  }
  ReportInRecords(RecordsOfCommand(choice.Chosen));
  RunCommand(choice);
  return EndReport();
}

std::uint32_t RunCommand(const Choice& choice) {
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
    // Records cut short, and so no summary: not every file is done.
    if (RecordsUsed()) status = 1;
  }
  DosUnsetExceptionHandler();
  ConsoleFlush();
  DosExit(status);
}
