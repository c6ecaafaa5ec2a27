#include "tests/test_dir.h"
