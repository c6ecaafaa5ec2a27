// The command line on POSIX: a copy of argv, as main received it.
#include "platform/command_line.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> arguments;

}  // namespace

void DosSetCommandLine(int argc, char** argv) {
  arguments.assign(argv, argv + argc);
}

std::string_view DosQueryArgument(int position) {
  if (position < 0 || static_cast<std::size_t>(position) >= arguments.size()) {
    // Looks the same to the caller as an argument that is empty.
    return {};
  }
  std::string_view text = arguments[static_cast<std::size_t>(position)];
  if (position == 1) {
    // Each end is tested again for emptiness because a lone quote is used up by the first step.
    if (!text.empty() && text.front() == '"') text.remove_prefix(1);
    if (!text.empty() && text.back() == '"') text.remove_suffix(1);
  }
  return text;
}

int DosQueryArgumentCount() {
  // Position 0 is not counted, so three entries give 2; an unset list gives 0, not -1.
  return arguments.empty() ? 0 : static_cast<int>(arguments.size()) - 1;
}

ShortText FirstArgument() { return MakeText(DosQueryArgument(1)); }
