// The failure report: what the user sees when the program fails outright.
#ifndef VELMOR_SCREENS_FAILURE_REPORT_H_
#define VELMOR_SCREENS_FAILURE_REPORT_H_

#include <cstddef>
#include <cstdint>

#include "platform/exceptions.h"

// Writes the report of a processor exception and ends the process with
// exit code 0 (1 under records, screens/records.h). Async-signal-safe.
void ReportException(const ExceptionReport& report);

// Writes the report of a heap failure (out of memory).
void ReportHeapFailure();

// "$" and eight upper-case hex digits, sixteen when the value does not fit
// in 32 bits; returns the count of characters written to out (room for 17).
std::size_t FormatAddress(std::uint64_t value, char* out);

#endif  // VELMOR_SCREENS_FAILURE_REPORT_H_
