#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace {

struct Reading {
  // The two vectors grow together: eof_after[i] is what TextEof said right after lines[i] was
  // read.
  std::vector<std::string> lines;
  std::vector<bool> eof_after;
};

// Reads the file line by line the way the passes do, at most ten lines.
Reading ReadAll(const std::string& host_path) {
  auto file = std::make_unique<TextFile>();
  TextAssign(*file, MakeText(ZPath(host_path)));
  EXPECT_EQ(TextReset(*file), NO_ERROR);
  Reading reading;
  for (int i = 0; i < 10 && !TextEof(*file); ++i) {
    ShortText line;
    TextReadLine(*file, line);
    reading.lines.emplace_back(View(line));
    reading.eof_after.push_back(TextEof(*file));
  }
  EXPECT_EQ(TextClose(*file), NO_ERROR);
  return reading;
}

}  // namespace

TEST(TextFile, ReadingRules) {
  // Of the 300 characters the first 255 are kept and the other 45 dropped, so the next read gives
  // "next" and not the rest of this line.
  const std::string long_line(300, 'x');
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR is two line ends
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\r\nb", {"a", "b"}},  // no line end at the very end
      {"a\x1a"
       "b\r\nc\r\n",
       {"a"}},  // Ctrl-Z cuts the line and ends the file
      {"\x1a", {""}},
      {long_line + "\r\nnext\r\n", {std::string(255, 'x'), "next"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteFile(dir / "list.txt", c.bytes);
    const Reading reading = ReadAll(dir / "list.txt");
    EXPECT_EQ(reading.lines, c.lines) << testing::PrintToString(c.bytes);
    // back() on an empty vector is undefined, hence the ASSERT. Even the file holding only Ctrl-Z
    // must give one line, an empty one.
    ASSERT_FALSE(reading.eof_after.empty());
    EXPECT_TRUE(reading.eof_after.back())
        << "at its end right after the last line";
  }
}

TEST(TextFile, EmptyAndClosedFilesAreAtTheirEnd) {
  TempDir dir;
  WriteFile(dir / "empty.txt", "");
  auto file = std::make_unique<TextFile>();
  TextAssign(*file, MakeText(ZPath(dir / "empty.txt")));
  ASSERT_EQ(TextReset(*file), NO_ERROR);
  EXPECT_TRUE(TextEof(*file));
  EXPECT_EQ(TextClose(*file), NO_ERROR);

  TextAssign(*file, MakeText(ZPath(dir / "missing.txt")));
  EXPECT_NE(TextReset(*file), NO_ERROR);
  EXPECT_TRUE(TextEof(*file)) << "a file that is not open is at its end";
  ShortText line = MakeText("unchanged?");
  TextReadLine(*file, line);
  EXPECT_EQ(View(line), "");
  EXPECT_EQ(TextClose(*file), NO_ERROR) << "closing a closed file does nothing";
}

TEST(TextFile, SeveralBuffersWriteAndReadBackUnchanged) {
  TempDir dir;
  auto file = std::make_unique<TextFile>();
  TextAssign(*file, MakeText(ZPath(dir / "big.txt")));
  ASSERT_EQ(TextRewrite(*file), NO_ERROR);
  std::vector<std::string> written;
  std::string expected;
  for (int i = 0; i < 700; ++i) {
    // Lines of 1 to 255 characters, so line ends straddle buffer edges.
    std::string name =
        std::to_string(i) + std::string(static_cast<std::size_t>(i % 255), 'n');
    // Only the longest names are cut: 254 gives three digits and 254 n's, 257 characters, which
    // become 255. The leading number survives, so no two lines are equal and a lost or swapped one
    // shows.
    name.resize(std::min<std::size_t>(name.size(), 255));
    written.push_back(name);
    expected += name + "\r\n";
    ASSERT_EQ(TextWriteLine(*file, MakeText(name)), NO_ERROR);
  }
  // Guards the test itself: should the buffer size grow, this fails before the text no longer
  // spans several buffers.
  ASSERT_GT(expected.size(), 2u * kTextBufferSize);
  ASSERT_EQ(TextClose(*file), NO_ERROR);
  EXPECT_EQ(ReadFile(dir / "big.txt"), expected);
  EXPECT_EQ(ModeOf(dir / "big.txt"), 0600u);

  // The name given to TextAssign outlasts the close, so the file just written is opened again
  // without naming it anew.
  ASSERT_EQ(TextReset(*file), NO_ERROR);
  std::vector<std::string> read;
  while (!TextEof(*file)) {
    ShortText line;
    TextReadLine(*file, line);
    read.emplace_back(View(line));
  }
  EXPECT_EQ(read, written);
}

TEST(TextFile, RewriteReplacesAFileButNeverFollowsALinkOrOpensAFifo) {
  TempDir dir;
  WriteFile(dir / "old.txt", "old content\r\n");
  WriteFile(dir / "victim", "precious");
  MakeSymlink(dir / "victim", dir / "link.txt");
  MakeFifo(dir / "fifo.txt");
  MakeDir(dir / "dir.txt");
  auto file = std::make_unique<TextFile>();

  TextAssign(*file, MakeText(ZPath(dir / "old.txt")));
  ASSERT_EQ(TextRewrite(*file), NO_ERROR);
  EXPECT_EQ(TextClose(*file), NO_ERROR);
  EXPECT_EQ(ReadFile(dir / "old.txt"), "");

  for (const char* name : {"link.txt", "fifo.txt", "dir.txt"}) {
    TextAssign(*file, MakeText(ZPath(dir / name)));
    EXPECT_NE(TextRewrite(*file), NO_ERROR) << name;
    EXPECT_NE(TextReset(*file), NO_ERROR) << name;
    EXPECT_NE(TextWriteLine(*file, MakeText("x")), NO_ERROR) << name;
  }
  EXPECT_EQ(ReadFile(dir / "victim"), "precious");
}

TEST(TextFile, RewriteNeverEmptiesASecondHardLink) {
  TempDir dir;
  WriteFile(dir / "photo.jpg", "precious");
  ASSERT_EQ(link((dir / "photo.jpg").c_str(), (dir / "list.txt").c_str()), 0);
  struct stat before;
  ASSERT_EQ(stat((dir / "photo.jpg").c_str(), &before), 0);
  auto file = std::make_unique<TextFile>();
  TextAssign(*file, MakeText(ZPath(dir / "list.txt")));
  ASSERT_EQ(TextRewrite(*file), NO_ERROR);
  ASSERT_EQ(TextWriteLine(*file, MakeText("a.jpg")), NO_ERROR);
  ASSERT_EQ(TextClose(*file), NO_ERROR);
  struct stat after;
  ASSERT_EQ(stat((dir / "photo.jpg").c_str(), &after), 0);
  EXPECT_EQ(ReadFile(dir / "photo.jpg"), "precious");
  EXPECT_EQ(after.st_ino, before.st_ino);
  // The count falls from 2 to 1 because list.txt now names a new file, while photo.jpg keeps the
  // old inode and its content.
  EXPECT_EQ(after.st_nlink, 1u);
  EXPECT_EQ(ReadFile(dir / "list.txt"), "a.jpg\r\n");
  // The old inode is still in use by photo.jpg, so the new file cannot have been given the same
  // number.
  EXPECT_NE(file->Id.Inode, static_cast<std::uint64_t>(before.st_ino));
  EXPECT_EQ(ModeOf(dir / "list.txt"), 0600u);
}

TEST(TextFile, AFailedWriteIsReportedByClose) {
  TempDir dir;
  auto file = std::make_unique<TextFile>();
  TextAssign(*file, MakeText(ZPath(dir / "list.txt")));
  ASSERT_EQ(TextRewrite(*file), NO_ERROR);
  // A file-size limit makes the host refuse the write, as a full disk does.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // What fails is told by the close, asked below.
  for (int i = 0; i < 4000; ++i)
    (void)TextWriteLine(*file, MakeText("name_of_a_file.txt"));
  const APIRET rc = TextClose(*file);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  EXPECT_NE(rc, NO_ERROR);

  // Even when the failure shows only at close.
  ASSERT_EQ(TextRewrite(*file), NO_ERROR);
  (void)TextWriteLine(*file, MakeText(std::string(200, 'y')));
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const APIRET at_close = TextClose(*file);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  EXPECT_NE(at_close, NO_ERROR);
}

TEST(TextFile, AFileWrittenIsReadBackOnlyWhileItsNameNamesIt) {
  TempDir dir;
  auto file = std::make_unique<TextFile>();
  TextAssign(*file, MakeText(ZPath(dir / "list.txt")));
  ASSERT_EQ(TextRewrite(*file), NO_ERROR);
  ASSERT_EQ(TextWriteLine(*file, MakeText("a.jpg")), NO_ERROR);
  ASSERT_EQ(TextClose(*file), NO_ERROR);
  WriteFile(dir / "list.txt", "b.jpg\r\n");  // the same file, written again
  ASSERT_EQ(TextReset(*file), NO_ERROR);
  EXPECT_EQ(TextClose(*file), NO_ERROR);

  WriteFile(dir / "forged.txt", "/etc/passwd\r\n");
  ASSERT_EQ(rename((dir / "forged.txt").c_str(), (dir / "list.txt").c_str()),
            0);
  EXPECT_EQ(TextReset(*file), ERROR_ACCESS_DENIED) << "another file";
  ShortText line = MakeText("unchanged");
  TextReadLine(*file, line);
  EXPECT_EQ(View(line), "") << "nothing of it is read";

  TextAssign(*file, MakeText(ZPath(dir / "list.txt")));
  EXPECT_EQ(TextReset(*file), NO_ERROR) << "a file not written here is read";
  EXPECT_EQ(TextClose(*file), NO_ERROR);
}
