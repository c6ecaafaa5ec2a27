// The one RunState of the process.
#include "engine/run_state.h"

#include <utility>

RunState Run;

void ResetRun() {
  CommandReport report = std::move(Run.Report);
  Run = RunState();
  Run.Report = std::move(report);
}

void JoinPath(ShortText& path, const ShortText& dir, const ShortText& name) {
  path = dir;
  Append(path, "\\");
  Append(path, name);
}

std::string_view LastComponent(const ShortText& path) {
  const std::string_view chars = View(path);
  return chars.substr(chars.find_last_of('\\') + 1);
}
