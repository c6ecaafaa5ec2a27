// An --append run killed in either pass: the next --append finishes it as
// its preview says, the kept files untouched throughout, and --undo brings
// back the names the killed run started from.
#include <string>

#include "tests/faults/faults.h"
#include "tests/support/preview_check.h"

TEST_F(TracedFaults, AnAppendKilledInEitherPassIsFinishedByTheNext) {
  // Pass 1 moves the three new files, pass 2 brings them back: the second
  // and the fifth of the moves fall in each pass.
  for (const char* when : {"2", "5"}) {
    SCOPED_TRACE(std::string("killed at move ") + when);
    const std::string base = WorkDir(std::string("case-") + when);
    const std::string dir = base + "/HOLIDAY";
    MakeDir(dir);
    for (const char* name :
         {"HOLIDA_1.jpg", "HOLIDA_2.jpg", "a.jpg", "b.jpg", "c.jpg"}) {
      WriteFile(dir + "/" + name, name);
    }
    const Files before = RegularFiles(dir);
    const TracedRun killed =
        Traced(dir, TraceOptions({{"renameat2", "signal=SIGKILL", when}},
                                 {Staging(dir)}, "--append /q"));
    ASSERT_TRUE(killed.Killed);
    ASSERT_TRUE(Exists(Staging(dir))) << "the run was cut short";
    EXPECT_EQ(ReadFile(dir + "/HOLIDA_1.jpg"), "HOLIDA_1.jpg");
    EXPECT_EQ(ReadFile(dir + "/HOLIDA_2.jpg"), "HOLIDA_2.jpg");

    ExpectPreviewHolds(dir, DriveC(), base, {}, {"--append"});
    EXPECT_EQ(RegularFiles(dir), (Files{{"HOLIDA_1.jpg", "HOLIDA_1.jpg"},
                                        {"HOLIDA_2.jpg", "HOLIDA_2.jpg"},
                                        {"HOLIDA_3.jpg", "a.jpg"},
                                        {"HOLIDA_4.jpg", "b.jpg"},
                                        {"HOLIDA_5.jpg", "c.jpg"}}));
    EXPECT_FALSE(Exists(Staging(dir)));
    EXPECT_EQ(Velmor(dir, {"--undo"}).ExitCode, 0);
    EXPECT_EQ(RegularFiles(dir), before);
  }
}
