// The records' writer: the directory carried by each file's record while it
// is set, and records gathered into standard output at the console's flush.
#include "screens/records.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"
#include "tests/support/files.h"

namespace {

// Writes records as the screens do, in a child whose standard output is
// path, so that the console's records stay that child's.
void WriteRecordsTo(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(2);
  UseRecords();
  WriteFileRecord(1, "a.txt", "D_1.txt", Fate::kRenamed);
  CarryRecordDir("sub\\a b");
  WriteFileRecord(2, "b.txt", "D_2.txt", Fate::kStaysTaken);
  WriteLeftoverRecord("x.txt", Fate::kRenamed);
  CarryRecordDir(std::nullopt);
  WriteLeftoverRecord("y.txt", Fate::kStaysNotAFile);
  ConsoleFlush();
  _exit(0);
}

TEST(Records, CarryTheDirectoryWhileItIsSet) {
  TempDir dir;
  const std::string path = dir / "records";
  EXPECT_EXIT(WriteRecordsTo(path), testing::ExitedWithCode(0), "");
  EXPECT_EQ(
      ReadFile(path),
      R"({"type":"file","number":1,"old":"a.txt","old_raw":"a.txt",)"
      R"("new":"D_1.txt","new_raw":"D_1.txt","outcome":"renamed",)"
      R"("reason":null,"place":"here","now":"D_1.txt","now_raw":"D_1.txt"})"
      "\n"
      R"({"type":"file","dir":"sub\\a b","dir_raw":"sub\\a%20b","number":2,)"
      R"("old":"b.txt","old_raw":"b.txt","new":"D_2.txt","new_raw":"D_2.txt",)"
      R"("outcome":"staged","reason":"taken_here","place":"staging",)"
      R"("now":"D_2.txt","now_raw":"D_2.txt"})"
      "\n"
      R"({"type":"leftover","dir":"sub\\a b","dir_raw":"sub\\a%20b",)"
      R"("name":"x.txt","name_raw":"x.txt","outcome":"back","reason":null})"
      "\n"
      R"({"type":"leftover","name":"y.txt","name_raw":"y.txt",)"
      R"("outcome":"staged","reason":"not_a_file"})"
      "\n");
}

}  // namespace
