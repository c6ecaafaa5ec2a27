// What the enumeration shares with the attribute services.
#ifndef VELMOR_PLATFORM_POSIX_FIND_INTERNAL_H_
#define VELMOR_PLATFORM_POSIX_FIND_INTERNAL_H_

#include <sys/stat.h>

#include <string_view>

// OS/2 attribute bits of an entry named name with the host's answer info.
std::uint32_t AttributesOf(std::string_view name, const struct stat& info);

// The entry an enumeration of the current directory has just delivered is
// remembered, so that the attribute query made for it right away needs no
// second fstatat. Every service that changes an entry forgets it.
void RememberDelivered(const char* name, const struct stat& info);
void ForgetDelivered();
bool RecallDelivered(const char* name, struct stat& info);

#endif  // VELMOR_PLATFORM_POSIX_FIND_INTERNAL_H_
