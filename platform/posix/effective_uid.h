// The process's effective user id, asked of the host once.
#ifndef VELMOR_PLATFORM_POSIX_EFFECTIVE_UID_H_
#define VELMOR_PLATFORM_POSIX_EFFECTIVE_UID_H_

#include <sys/types.h>
#include <unistd.h>

// velmor never changes its ids, so every later answer would be the first;
// the checks of ownership ask it for every file and directory they meet.
inline uid_t EffectiveUid() {
  static const uid_t uid = geteuid();
  return uid;
}

#endif  // VELMOR_PLATFORM_POSIX_EFFECTIVE_UID_H_
