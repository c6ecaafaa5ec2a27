// The current directory on POSIX: its real path, put on the drive whose
// directory holds it; the anchors are kept with the translation.
#include "platform/paths.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/posix/held_dirs.h"
#include "platform/posix/host_error.h"
#include "platform/posix/host_path.h"

namespace {

// Where the drive C: directory c_host lies, empty where it does not exist:
// the held one's place (its paths lead there), else the path's target.
std::string DriveCRealPath(const std::string& c_host) {
  std::string real;
  if (c_host.empty() || HeldDriveCRealPath(c_host, real)) return real;
  char resolved[PATH_MAX];
  return realpath(c_host.c_str(), resolved) != nullptr ? resolved : "";
}

}  // namespace

APIRET DosQueryCurrentDir(ShortText& dir) {
  char real[PATH_MAX];
  if (getcwd(real, sizeof real) == nullptr) return LastHostError();
  const std::string c_host = DriveCHostDir(CreateDefault::kNo);
  const APIRET rc = HostToDrivePath(real, DriveCRealPath(c_host), dir);
  if (rc != NO_ERROR) return rc;
  AnchorCurrentDir(real, dir);
  return NO_ERROR;
}

APIRET DosQueryHostPath(const ShortText& path, std::string& host) {
  HostPath translated;
  const APIRET rc =
      TranslatePath(View(path), DriveCHostDir(CreateDefault::kNo), translated);
  if (rc == NO_ERROR) host = translated.Text;
  return rc;
}

APIRET DosOpenStagingDir(const ShortText& name, const FileId& id) {
  return HoldStagingDir(name, id);
}

int DosSetAnchorsAside() { return SetAnchorsAside(); }

APIRET DosTakeUpAnchors(int aside) { return TakeUpAnchors(aside); }
