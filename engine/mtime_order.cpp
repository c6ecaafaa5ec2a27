// Oldest first, then by name.
#include "engine/mtime_order.h"

bool OlderFirst(ModifiedTime a_time, std::string_view a, ModifiedTime b_time,
                std::string_view b) {
  if (a_time.Seconds != b_time.Seconds) return a_time.Seconds < b_time.Seconds;
  if (a_time.Nanoseconds != b_time.Nanoseconds) {
    return a_time.Nanoseconds < b_time.Nanoseconds;
  }
  return a < b;
}
