// The one RunState of the process.
#include "engine/run_state.h"

RunState Run;

void JoinPath(ShortText& path, const ShortText& dir, const ShortText& name) {
  path = dir;
  Append(path, "\\");
  Append(path, name);
}
