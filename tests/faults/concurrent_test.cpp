#include "tests/faults/faults.h"
