// The one RunState of the process.
#include "engine/run_state.h"

RunState Run;
