// The clean-up: whether files remain is a fact about the staging directory,
// not about the error its removal gave. FAT through FUSE refuses to remove
// a directory that still holds a file with EPERM, not ENOTEMPTY; here the
// removal is made to fail so with strace, on the call that removes the
// staging directory (counted in an identical run without faults). An empty
// one that stays holds no file: nothing is said of it.
#include <filesystem>
#include <functional>
#include <string>

#include "tests/faults/faults.h"

TEST_F(TracedFaults, FilesRemainWhateverTheRemovalSays) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> make;
    bool files_remain;
  };
  const Case cases[] = {
      {"a file stays staged",
       [](const std::string& dir) { MakeDir(dir + "/PICS_2.jpg"); }, true},
      {"nothing stays, the removal fails all the same",
       [](const std::string&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountCase();
    const auto prepare = [&](const std::string& name) {
      const std::string dir = WorkDir(name) + "/PICS";
      MakeDir(dir);
      FillFiles(dir, 3, "holiday-", ".jpg");
      c.make(dir);
      return dir;
    };
    const TracedRun counted = Traced(prepare("counted"), {{}});
    const int removal = CallsTo(counted, "unlinkat");
    ASSERT_GT(removal, 0);
    const std::string dir = prepare("faulted");
    const Snapshot before = Snap();
    const TracedRun run =
        Traced(dir, {{{"unlinkat", "error=EPERM", std::to_string(removal)}}});
    EXPECT_EQ(run.Injected, 1);
    EXPECT_TRUE(Exists(Staging(dir))) << "the removal is the call that failed";
    ExpectQuietRun(run.Result, c.files_remain);
    Promise promise = PromiseFor({dir});
    CheckPromise(before, Snap(), promise);
    std::filesystem::remove_all(root_ / "counted");
    std::filesystem::remove_all(root_ / "faulted");
  }
}
