// The order of modification times: oldest first.
#ifndef VELMOR_ENGINE_MTIME_ORDER_H_
#define VELMOR_ENGINE_MTIME_ORDER_H_

#include <cstdint>
#include <string_view>

// A modification time as the listing tells it (FoundEntry::Modified) and
// the plan keeps it (PlannedFile::Modified): nanoseconds since the epoch,
// negative before it, at the resolution the file system keeps.
using ModifiedTime = std::int64_t;

// Whether the file named a, modified at a_time, comes before the file
// named b, modified at b_time: the older first, and of two as old, the
// name first in byte order. A total order over distinct names. Under
// --group, numbered at the place of its first file, a group so takes its
// oldest member's time.
bool OlderFirst(ModifiedTime a_time, std::string_view a, ModifiedTime b_time,
                std::string_view b);

#endif  // VELMOR_ENGINE_MTIME_ORDER_H_
