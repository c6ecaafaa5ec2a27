// The OS/2 attribute word of a host entry, shared by the enumeration and the
// queries.
#ifndef VELMOR_PLATFORM_POSIX_ATTRIBUTES_H_
#define VELMOR_PLATFORM_POSIX_ATTRIBUTES_H_

#include <sys/stat.h>

#include <cstdint>
#include <string_view>

// The attribute bits (FILE_* of platform/find.h) of the entry named name
// with the host's answer info: read-only without the owner's write
// permission, hidden for a name that begins with a dot, system for anything
// neither a regular file nor a directory.
std::uint32_t AttributesOf(std::string_view name, const struct stat& info);

// Whether this host hides the entry named name: a name that begins with a
// dot, "." and ".." excepted.
[[nodiscard]] bool IsHiddenName(std::string_view name);

#endif  // VELMOR_PLATFORM_POSIX_ATTRIBUTES_H_
