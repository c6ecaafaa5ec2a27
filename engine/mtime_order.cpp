// Oldest first, then by name.
#include "engine/mtime_order.h"

bool OlderFirst(ModifiedTime a_time, std::string_view a, ModifiedTime b_time,
                std::string_view b) {
  if (a_time != b_time) return a_time < b_time;
  return a < b;
}
