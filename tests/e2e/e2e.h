// The end-to-end tests' fixture: the tests' base fixture under the suite's
// own name.
#ifndef VELMOR_TESTS_E2E_E2E_H_
#define VELMOR_TESTS_E2E_E2E_H_

#include "tests/support/fixture.h"

class EndToEnd : public VelmorTest {};

#endif  // VELMOR_TESTS_E2E_E2E_H_
