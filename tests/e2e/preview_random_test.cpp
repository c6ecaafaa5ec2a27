// The preview against the run on random directories (random_directory.h),
// over fixed seeds, so a failure names the directory that shows it.
#include <string>
#include <vector>

#include "tests/e2e/e2e.h"
#include "tests/e2e/random_directory.h"
#include "tests/support/preview_check.h"

constexpr int kSeeds = 300;

// The random directories checked with modifiers before both commands.
void CheckRandomDirectories(const std::string& base,
                            const std::vector<std::string>& modifiers) {
  int failed = 0;
  for (unsigned seed = 1; seed <= kSeeds && failed < 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string root = base + "/seed" + std::to_string(seed);
    MakeDir(root);
    std::string dir, drive_c;
    ASSERT_TRUE(RandomDirectory(seed, root).Make(dir, drive_c));
    const int before = testing::UnitTest::GetInstance()
                           ->current_test_info()
                           ->result()
                           ->total_part_count();
    ExpectPreviewHolds(dir, drive_c, root, {}, modifiers);
    if (testing::UnitTest::GetInstance()
            ->current_test_info()
            ->result()
            ->total_part_count() != before) {
      ++failed;
    }
  }
}

TEST_F(EndToEnd, ThePreviewSaysWhatTheRunDoesOnRandomDirectories) {
  CheckRandomDirectories(root_.path(), {});
}

// Random names are often the run's own new names, of either width: kept
// files, holes, numbers that need another digit.
TEST_F(EndToEnd, ThePreviewSaysWhatAnAppendDoesOnRandomDirectories) {
  CheckRandomDirectories(root_.path(), {"--append"});
}

TEST_F(EndToEnd, ThePreviewSaysWhatAWidenDoesOnRandomDirectories) {
  CheckRandomDirectories(root_.path(), {"--append", "--widen"});
}
