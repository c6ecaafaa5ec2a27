// The one mapping of host error numbers (errno) to OS/2-style codes.
#ifndef VELMOR_PLATFORM_POSIX_HOST_ERROR_H_
#define VELMOR_PLATFORM_POSIX_HOST_ERROR_H_

#include "platform/errors.h"

[[nodiscard]] APIRET ErrorFromErrno(int error_number);

// The code for the errno the last failed host call left.
[[nodiscard]] APIRET LastHostError();

#endif  // VELMOR_PLATFORM_POSIX_HOST_ERROR_H_
