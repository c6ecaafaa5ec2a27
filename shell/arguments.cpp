// The first-argument rule.
#include "shell/arguments.h"

#include "platform/files.h"

namespace {

std::string first_argument;

}  // namespace

void SetCommandLine(int argc, char** argv) {
  std::string_view text = argc > 1 ? argv[1] : "";
  if (!text.empty() && text.front() == '"') text.remove_prefix(1);
  if (!text.empty() && text.back() == '"') text.remove_suffix(1);
  first_argument = text;
}

std::string_view FirstArgumentText() { return first_argument; }

ShortText FirstArgument() { return MakeText(first_argument); }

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
