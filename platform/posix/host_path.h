// Translation of OS/2 paths to host paths, the first step of every POSIX
// service, and the drive table behind it.
#ifndef VELMOR_PLATFORM_POSIX_HOST_PATH_H_
#define VELMOR_PLATFORM_POSIX_HOST_PATH_H_

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/short_text.h"

// A NUL-terminated host path, relative to the directory Dir (AT_FDCWD for
// the process's current directory); lives on the caller's stack, so
// translating allocates nothing.
struct HostPath {
  int Dir;
  char Text[PATH_MAX];
};

// The last component of a host path: everything after its last "/" (all of
// it when it has none).
inline const char* BaseName(const char* host) {
  const char* slash = std::strrchr(host, '/');
  return slash == nullptr ? host : slash + 1;
}

// Whether name is a bare name (platform/paths.h): not empty, not "." or
// "..", and without "/" or a backslash, so an entry of its directory itself,
// never one beyond it.
[[nodiscard]] bool IsBareName(std::string_view name);

// Host directory of drive C:, empty when the drive is missing (no
// VELMOR_DRIVE_C, no absolute XDG_STATE_HOME and no absolute HOME). With
// create_default the default directory (not one named by VELMOR_DRIVE_C) is
// made on demand, missing levels with mode 0700.
enum class CreateDefault { kNo, kYes };
std::string DriveCHostDir(CreateDefault create_default);

// Translates path with drive C: at c_host: the drive letter to its host
// directory (C: missing when c_host is empty), every backslash to "/", runs
// of backslashes as one. Fails with ERROR_INVALID_DRIVE for another or a
// missing drive and ERROR_FILENAME_EXCED_RANGE when the result does not fit.
[[nodiscard]] APIRET TranslatePath(std::string_view path,
                                   std::string_view c_host, HostPath& host);

// TranslatePath with drive C: as the drive table has it: a path on C: is
// given only while C:'s directory is one to trust, checked on a handle
// held from its first check on (until the drive table names another
// directory or the current directory is anchored anew), and it is given
// relative to that handle (the directory itself as "."), so that it reaches
// the directory checked whatever C:'s path names since: the user's own or
// root's, not writable by group or others unless it is sticky (else
// ERROR_ACCESS_DENIED), and neither the current directory nor below it
// (else ERROR_INVALID_DRIVE, as for a missing drive). A path on C: with a
// component that is no bare name is refused with ERROR_INVALID_NAME. A C:
// directory that does not exist yet holds nothing: its paths are found
// missing (ERROR_FILE_NOT_FOUND). With create_default the default directory
// is made on demand.
[[nodiscard]] APIRET TranslateHostPath(std::string_view path,
                                       CreateDefault create_default,
                                       HostPath& host);

// Whether drive C: is as TranslateHostPath needs it, creating nothing:
// NO_ERROR, ERROR_INVALID_DRIVE when it is missing, ERROR_FILE_NOT_FOUND
// when its directory does not exist (yet), ERROR_ACCESS_DENIED when it is
// not to be trusted, ERROR_CURRENT_DIRECTORY when it is the current
// directory or lies below it, or the code of a failed lookup.
[[nodiscard]] APIRET QueryDriveC();

// What a service means to do with the entry a path names. A service that
// changes an entry says so, and every answer about entries learnt before
// (the enumeration's, above all) is then known to be stale.
enum class Intent { kLook, kChange };

// The translation every service uses: a cut path is refused with
// ERROR_FILENAME_EXCED_RANGE before anything reaches the host. A path that
// is an anchored directory's OS/2 path, a backslash and a bare name is given
// as that name relative to the directory's handle, found by comparing the
// directory part once (platform/paths.h); any other path below the current
// directory is given relative to its handle too: the kernel then looks up
// only the names below it, and a run stays in its directory should a parent
// be renamed. A path below the current directory with a component that is
// no bare name ("..", ".", one holding "/") is refused with
// ERROR_INVALID_NAME: no name read from a file leads out of the directory.
// Other paths are translated as TranslateHostPath does, drive C:'s default
// directory made on demand.
[[nodiscard]] APIRET ToHostPath(const ShortText& path, Intent intent,
                                HostPath& host);

// The entry name (a bare name, platform/paths.h) of the directory anchor.
[[nodiscard]] APIRET ToAnchoredPath(Anchor anchor, const ShortText& name,
                                    Intent intent, HostPath& host);

// How many translations were made with Intent::kChange so far: an answer
// about an entry learnt while the count stood lower may be stale.
std::uint64_t ChangeCount();

// The OS/2 form of the real host path real, given the real path of C:'s
// directory (empty when C: has none): on C: when it lies below C:'s
// directory, on Z: otherwise, also when C:'s directory is real itself or
// lies below it (such a drive C: is refused). Fails as DosQueryCurrentDir
// does, leaving dir unchanged.
[[nodiscard]] APIRET HostToDrivePath(std::string_view real,
                                     std::string_view c_real, ShortText& dir);

#endif  // VELMOR_PLATFORM_POSIX_HOST_PATH_H_
