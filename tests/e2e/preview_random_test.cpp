// The preview against the run on random directories (random_directory.h),
// over fixed seeds, so a failure names the directory that shows it.
#include <string>
#include <vector>

#include "tests/e2e/e2e.h"
#include "tests/e2e/random_directory.h"
#include "tests/support/preview_check.h"

constexpr int kSeeds = 300;

class RandomPreview : public EndToEnd {
 protected:
  // Over every seed until three fail, modifiers_of(seed) before both the
  // preview and the run.
  template <typename ModifiersOf>
  void CheckSeeds(bool for_modifiers, ModifiersOf modifiers_of) {
    int failed = 0;
    for (unsigned seed = 1; seed <= kSeeds && failed < 3; ++seed) {
      const std::vector<std::string> modifiers = modifiers_of(seed);
      std::string shown = "seed " + std::to_string(seed);
      for (const std::string& modifier : modifiers) shown += " " + modifier;
      SCOPED_TRACE(shown);
      const std::string root = root_ / ("seed" + std::to_string(seed));
      MakeDir(root);
      std::string dir, drive_c;
      ASSERT_TRUE(
          RandomDirectory(seed, root, for_modifiers).Make(dir, drive_c));
      const int before = FailedParts();
      ExpectPreviewHolds(dir, drive_c, root, {}, modifiers);
      if (FailedParts() != before) ++failed;
    }
  }

  static int FailedParts() {
    return testing::UnitTest::GetInstance()
        ->current_test_info()
        ->result()
        ->total_part_count();
  }
};

TEST_F(RandomPreview, ThePreviewSaysWhatTheRunDoesOnRandomDirectories) {
  CheckSeeds(false, [](unsigned) { return std::vector<std::string>{}; });
}

// Each numbering modifier and their combinations, in either order.
TEST_F(RandomPreview, ThePreviewSaysWhatTheRunDoesWithEachModifier) {
  // And --append with an order: the plan is numbered twice then.
  std::vector<std::vector<std::string>> combinations = NumberingModifiers();
  combinations.push_back({"--append", "--order=natural"});
  combinations.push_back({"--order=mtime", "--append", "--widen"});
  combinations.push_back({"--group", "--append"});
  combinations.push_back({"--append", "--widen", "--group", "--order=natural"});
  CheckSeeds(true, [&](unsigned seed) {
    return combinations[seed % combinations.size()];
  });
}

// Random names are often the run's own new names, of either width: kept
// files, holes, numbers that need another digit.
TEST_F(RandomPreview, ThePreviewSaysWhatAnAppendDoesOnRandomDirectories) {
  CheckSeeds(false,
             [](unsigned) { return std::vector<std::string>{"--append"}; });
}

TEST_F(RandomPreview, ThePreviewSaysWhatAWidenDoesOnRandomDirectories) {
  CheckSeeds(false, [](unsigned) {
    return std::vector<std::string>{"--append", "--widen"};
  });
}
