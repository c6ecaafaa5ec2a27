// The first-argument rule.
#include "shell/arguments.h"

#include "platform/files.h"

Command ChooseCommand(std::string_view argument) {
  if (argument == "/?" || argument == "--help") return Command::kHelp;
  if (argument == "--version") return Command::kVersion;
  if (argument == "--dry-run") return Command::kDryRun;
  if (argument == "/q" || argument == "/Q" || argument == "-?") {
    return Command::kRun;
  }
  if (argument.starts_with("-") || HostPathNamesEntry(argument)) {
    return Command::kUnknownOption;
  }
  return Command::kRun;
}
