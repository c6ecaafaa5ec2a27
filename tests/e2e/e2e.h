// The end-to-end tests' fixture: the tests' base fixture under the suite's
// own name, and what the tests that run velmor as a second user share.
#ifndef VELMOR_TESTS_E2E_E2E_H_
#define VELMOR_TESTS_E2E_E2E_H_

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/fixture.h"

class EndToEnd : public VelmorTest {};

// The command that runs the built velmor as user 65534 (nobody), for
// RunShell: its arguments follow.
inline constexpr char kAsNobody[] =
    "setpriv --reuid=65534 --regid=65534 --clear-groups \"$VELMOR\" ";

// Why velmor cannot be run as user 65534 here, empty where it can: only
// root may change user, and setpriv (util-linux) does it.
inline std::string WhyNotAsNobody() {
  if (geteuid() != 0) return "needs root to act as another user";
  if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
    return "setpriv missing (util-linux)";
  }
  return "";
}

// A drive C: of user 65534 in root, which is opened for that user to reach.
// Empty where it cannot be given to that user.
inline std::string NobodyDriveC(const std::string& root) {
  chmod(root.c_str(), 0755);
  const std::string drive_c = root + "/nobody-C";
  MakeDir(drive_c);
  if (chown(drive_c.c_str(), 65534, 65534) != 0) return "";
  chmod(drive_c.c_str(), 0700);
  return drive_c;
}

#endif  // VELMOR_TESTS_E2E_E2E_H_
