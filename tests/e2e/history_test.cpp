// The undo history: a journal per run that changes a name, undone newest
// first; records torn by a crash; journals another user could have
// written. Directories and files made anew in the place of others are the
// file-system suite's, on disks that keep births.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string LastLine(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  return lines.empty() ? std::string() : lines.back();
}

constexpr uid_t kNobody = 65534;

ino_t InodeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

}  // namespace

class History : public EndToEnd {
 protected:
  // Private and read-only files, a blank in a name, and entries no run
  // touches.
  std::string Docs(const std::string& name = "DOCS") {
    const std::string dir =
        WorkDir("case-" + std::to_string(++cases_)) + "/" + name;
    MakeDir(dir);
    const struct {
      const char* Name;
      mode_t Mode;
    } files[] = {
        {"z.txt", 0600}, {"b c.jpg", 0444}, {"a", 0640}, {"m.txt", 0644}};
    for (const auto& file : files) {
      WriteFile(dir + "/" + file.Name, std::string("content of ") + file.Name);
      chmod((dir + "/" + file.Name).c_str(), file.Mode);
    }
    WriteFile(dir + "/.hidden", "hidden");
    MakeDir(dir + "/sub");
    return dir;
  }

  void ExpectRun(const std::string& dir) {
    const RunResult run = Velmor(dir, {"/q"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_THAT(run.Output, testing::HasSubstr(kDoneLine)) << run.Output;
  }

  void ExpectUndo(const std::string& dir, const Snapshot& back) {
    const RunResult undo = Velmor(dir, {"--undo"});
    EXPECT_EQ(undo.ExitCode, 0) << undo.Output;
    EXPECT_THAT(undo.Output, testing::HasSubstr(", files left: 0."));
    EXPECT_EQ(TreeBelow(dir), back) << "names, inodes, contents and modes";
  }

  void ExpectNothingToUndo(const std::string& dir) {
    const RunResult undo = Velmor(dir, {"--undo"});
    EXPECT_EQ(undo.Output, PlainText({kNothingToUndoLine}));
    EXPECT_EQ(undo.ExitCode, 0);
  }

  int cases_ = 0;
};

TEST_F(History, ARunThatGivesEveryFileItsOwnNameAddsNoJournal) {
  // Up and Enter: the second run renames every file to the name it has.
  const std::string dir = Docs();
  const Snapshot original = TreeBelow(dir);
  ExpectRun(dir);
  const Snapshot renamed = TreeBelow(dir);
  ExpectRun(dir);
  EXPECT_EQ(TreeBelow(dir), renamed);
  EXPECT_EQ(JournalTexts(DriveC(), dir).size(), 1u);
  EXPECT_EQ(LastLine(Velmor(dir, {"--dry-run"}).Output), UndoableRunsLine(1));
  EXPECT_EQ(LastLine(Velmor(dir, {"--undo", "--dry-run"}).Output),
            UndoableRunsLine(1));
  ExpectUndo(dir, original);
  ExpectNothingToUndo(dir);
  EXPECT_EQ(TreeBelow(dir), original);
}

TEST_F(History, EachUndoTakesBackOneRunAndTheLastEightAreKept) {
  // The directory is renamed before every run, so every run renames every
  // file; it keeps its identity, and with it its history.
  std::string dir = Docs("R0");
  const std::string parent = dir.substr(0, dir.rfind('/'));
  std::vector<Snapshot> before;
  for (int run = 1; run <= 10; ++run) {
    const std::string to = parent + "/R" + std::to_string(run);
    std::filesystem::rename(dir, to);
    dir = to;
    before.push_back(TreeBelow(dir));
    ExpectRun(dir);
    EXPECT_EQ(LastLine(Velmor(dir, {"--dry-run"}).Output),
              UndoableRunsLine(std::min(run, 8)));
  }
  EXPECT_EQ(JournalTexts(DriveC(), dir).size(), 10u) << "until compacted";
  for (int undo = 0; undo < 8; ++undo) {
    SCOPED_TRACE("undo " + std::to_string(undo + 1));
    EXPECT_EQ(LastLine(Velmor(dir, {"--undo", "--dry-run"}).Output),
              UndoableRunsLine(8 - undo));
    ExpectUndo(dir, before[static_cast<std::size_t>(9 - undo)]);
  }
  ExpectNothingToUndo(dir);
  EXPECT_EQ(TreeBelow(dir), before[2]);
}

TEST_F(History, ATornRecordIsSeenAndNeverRead) {
  using Tear = std::function<std::string(const std::string& frame)>;
  struct Torn {
    const char* What;
    Tear Bytes;  // appended to the history after a whole journal
  };
  const Torn tears[] = {
      {"a header cut short",
       [](const std::string& f) { return f.substr(0, 20); }},
      {"cut inside its lines",
       [](const std::string& f) { return f.substr(0, f.size() / 2); }},
      {"cut inside its footer",
       [](const std::string& f) { return f.substr(0, f.size() - 5); }},
      {"whole but for a byte of its lines",
       [](const std::string& f) {
         std::string bytes = f;
         bytes[60] = bytes[60] == 'X' ? 'Y' : 'X';
         return bytes;
       }},
      {"zeros where its lines were",
       [](const std::string& f) {
         std::string bytes = f;
         std::fill(bytes.begin() + 40, bytes.end() - 16, '\0');
         return bytes;
       }},
  };
  for (const Torn& tear : tears) {
    SCOPED_TRACE(tear.What);
    ForgetHistory();
    const std::string dir = Docs();
    const Snapshot original = TreeBelow(dir);
    ExpectRun(dir);
    // A journal of a run that was cut short before its first move: its
    // record is the torn last one, and the run's files are as they were.
    AppendToHistory(DriveC(), tear.Bytes(JournalFrame(DriveC(), dir)));
    EXPECT_EQ(LastLine(Velmor(dir, {"--undo", "--dry-run"}).Output),
              UndoableRunsLine(1));
    // A run elsewhere cuts the torn record off and adds its own.
    const std::string other = Docs("OTHER");
    const Snapshot other_original = TreeBelow(other);
    ExpectRun(other);
    ExpectUndo(other, other_original);
    ExpectUndo(dir, original);
    ExpectNothingToUndo(dir);
  }
}

TEST_F(History, ADamagedJournalBeneathTheNewestEndsTheHistoryThere) {
  std::string dir = Docs("A");
  const std::string parent = dir.substr(0, dir.rfind('/'));
  ExpectRun(dir);
  const Snapshot after_first = TreeBelow(dir);
  std::filesystem::rename(dir, parent + "/B");
  dir = parent + "/B";
  ExpectRun(dir);
  // A byte of the first journal changes on the disk.
  std::string history = ReadFile(HistoryPath(DriveC()));
  const std::size_t at = history.find("velmor undo journal");
  ASSERT_NE(at, std::string::npos);
  history[at] = 'V';
  WriteFile(HistoryPath(DriveC()), history);
  EXPECT_EQ(LastLine(Velmor(dir, {"--dry-run"}).Output), UndoableRunsLine(1));
  ExpectUndo(dir, after_first);
  const RunResult refused = Velmor(dir, {"--undo"});
  EXPECT_EQ(refused.Output, PlainText({kJournalDamagedLine}));
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_EQ(TreeBelow(dir), after_first);
}

TEST_F(History, AJournalAnotherUserCouldHaveWrittenIsNeverUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  struct Plant {
    const char* What;
    std::function<void(const std::string& journals, const std::string& history)>
        Make;
  };
  const Plant plants[] = {
      {"a journal directory of another user",
       [](const std::string& j, const std::string&) {
         ASSERT_EQ(chown(j.c_str(), kNobody, kNobody), 0);
       }},
      {"a journal directory others may write to",
       [](const std::string& j, const std::string&) {
         ASSERT_EQ(chmod(j.c_str(), 01777), 0);
       }},
      {"a journal directory its group may write to",
       [](const std::string& j, const std::string&) {
         ASSERT_EQ(chmod(j.c_str(), 0770), 0);
       }},
      {"a history of another user",
       [](const std::string&, const std::string& h) {
         ASSERT_EQ(chown(h.c_str(), kNobody, kNobody), 0);
       }},
      {"a history others may write to",
       [](const std::string&, const std::string& h) {
         ASSERT_EQ(chmod(h.c_str(), 0606), 0);
       }},
      {"a history its group may write to",
       [](const std::string&, const std::string& h) {
         ASSERT_EQ(chmod(h.c_str(), 0620), 0);
       }},
  };
  // Drive C: shared by everyone, as /tmp is.
  ASSERT_EQ(chmod(DriveC().c_str(), 01777), 0);
  const std::string journals = DriveC() + "/" + kJournalDir;
  for (const Plant& plant : plants) {
    SCOPED_TRACE(plant.What);
    std::filesystem::remove_all(journals);
    const std::string dir = Docs();
    const Snapshot original = TreeBelow(dir);
    ExpectRun(dir);
    // The planted journal would make every file readable and writable by
    // all.
    const std::string sound = JournalText(DriveC(), dir);
    std::vector<std::string> lines = Lines(sound);
    for (std::size_t i = 3; i + 1 < lines.size(); ++i) {
      std::vector<std::string> fields = Fields(lines[i]);
      fields.back() = "666";
      lines[i] = Joined(fields, ' ');
    }
    ReplaceJournal(DriveC(), dir, Joined(lines, '\n') + "\n");
    plant.Make(journals, HistoryPath(DriveC()));
    ExpectUndoRefused(dir, kJournalNotTrustedLine);
    // A run would write into it: it stops before anything moves, and the
    // preview says so.
    const std::string next = Docs();
    const Snapshot next_before = TreeBelow(next);
    EXPECT_EQ(Velmor(next, {"--dry-run"}).Output,
              PlainText({kJournalNotWrittenLine}));
    EXPECT_EQ(Velmor(next, {"/q"}).Output,
              Screen({kQuietLine, kJournalNotWrittenLine}));
    EXPECT_EQ(TreeBelow(next), next_before);
    // Made the user's own again, with its own lines, it is used.
    ASSERT_EQ(chown(journals.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(journals.c_str(), 0700), 0);
    ASSERT_EQ(chown(HistoryPath(DriveC()).c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(HistoryPath(DriveC()).c_str(), 0600), 0);
    ReplaceJournal(DriveC(), dir, sound);
    ExpectUndo(dir, original);
  }
}

TEST_F(History, AnotherUsersJournalDirectoryIsNeverUsedByTheVictim) {
  // The victim (nobody) shares drive C: with root, whose journal directory
  // is there first; nobody's run stops and nobody's undo refuses.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run velmor as nobody";
  TempDir shared;
  ASSERT_EQ(chmod(shared.path().c_str(), 0755), 0);
  const std::string program = shared / "velmor";
  std::filesystem::copy_file(VelmorBinary(), program);
  const std::string drive_c = shared / "C";
  MakeDir(drive_c);
  ASSERT_EQ(chmod(drive_c.c_str(), 01777), 0);
  const std::string dir = shared / "DOCS";
  MakeDir(dir);
  WriteFile(dir + "/a.txt", "alpha");
  WriteFile(dir + "/b.txt", "bravo");
  for (const std::string& path : {dir, dir + "/a.txt", dir + "/b.txt"}) {
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
  }
  MakeDir(drive_c + "/" + kJournalDir);
  ASSERT_EQ(chmod((drive_c + "/" + kJournalDir).c_str(), 0755), 0);
  const Snapshot before = TreeBelow(dir);
  const auto as_nobody = [&](const std::string& arguments) {
    return RunShell(dir,
                    "setpriv --reuid=65534 --regid=65534 --clear-groups " +
                        program + " " + arguments,
                    drive_c);
  };
  EXPECT_EQ(as_nobody("--dry-run").Output, PlainText({kJournalNotWrittenLine}));
  EXPECT_EQ(as_nobody("/q").Output,
            Screen({kQuietLine, kJournalNotWrittenLine}));
  EXPECT_EQ(as_nobody("--undo").Output, PlainText({kJournalNotTrustedLine}));
  EXPECT_EQ(TreeBelow(dir), before);
}

TEST_F(History, AGrownHistoryKeepsOnlyTheJournalsInUse) {
  const std::string dir = Docs();
  const Snapshot original = TreeBelow(dir);
  ExpectRun(dir);
  // Another directory's ten runs, the newest undone, and a large one of a
  // third directory taken back long ago: past 1 MiB, twice the size of a
  // history never compacted.
  for (int run = 0; run < 10; ++run) {
    AppendRecord(DriveC(), 1, 2, "run " + std::to_string(run) + "\n", run != 9);
  }
  AppendRecord(DriveC(), 1, 3, std::string(3 << 20, 'x') + "\n", false);
  ASSERT_GT(std::filesystem::file_size(HistoryPath(DriveC())), 3u << 20);
  const std::string other = Docs("OTHER");
  const Snapshot other_original = TreeBelow(other);
  ExpectRun(other);
  EXPECT_LT(std::filesystem::file_size(HistoryPath(DriveC())), 1u << 20);
  EXPECT_EQ(RecordsOf(DriveC(), 1, 2), 7) << "the live ones of its last 8";
  EXPECT_EQ(RecordsOf(DriveC(), 1, 3), 0);
  EXPECT_EQ(ModeOf(HistoryPath(DriveC())), 0600u);
  EXPECT_FALSE(Exists(HistoryPath(DriveC()) + ".new"));
  ExpectUndo(other, other_original);
  ExpectUndo(dir, original);
}

TEST_F(History, ADamagedRecordCostsItsOwnDirectoryAloneAtEveryField) {
  // A byte changed on the disk in a field of the record of O, a directory
  // whose one run lies beneath A's. Where the field leaves the record no
  // frame, the walk finds A's record after it and says what it skipped.
  enum class Found { kDamaged, kNoFrame };
  struct Field {
    const char* What;
    std::size_t At;  // from the record's start; from kFooter on, its footer's
    Found Seen;
    char Flip = 0x01;  // the bits changed
  };
  constexpr std::size_t kFooter = 1000;
  const Field fields[] = {
      {"\"RUN\"", 1, Found::kNoFrame},
      {"the state", 3, Found::kNoFrame},
      {"the state made undone", 3, Found::kNoFrame, 'L' ^ 'U'},
      {"a zero byte", 5, Found::kNoFrame},
      {"the length", 8, Found::kNoFrame},
      {"the key", 16, Found::kDamaged},
      {"a byte of the lines", 50, Found::kDamaged},
      {"the CRC", kFooter + 0, Found::kDamaged},
      {"\"END\"", kFooter + 5, Found::kNoFrame},
      {"the size", kFooter + 8, Found::kNoFrame},
  };
  for (const Field& field : fields) {
    SCOPED_TRACE(field.What);
    ForgetHistory();
    const std::string o = Docs("O");
    const std::string a = Docs("A");
    const Snapshot a_original = TreeBelow(a);
    ExpectRun(o);
    const Snapshot o_renamed = TreeBelow(o);
    ExpectRun(a);
    std::string history = ReadFile(HistoryPath(DriveC()));
    const std::string frame = JournalFrame(DriveC(), o);
    const std::size_t start = history.find(frame);
    ASSERT_NE(start, std::string::npos);
    const std::size_t at = field.At >= kFooter
                               ? start + frame.size() - 16 + field.At - kFooter
                               : start + field.At;
    history[at] = static_cast<char>(history[at] ^ field.Flip);
    WriteFile(HistoryPath(DriveC()), history);
    const auto size = history.size();

    // A new directory's run and undo, and A's undo, as if nothing were
    // damaged; the damaged record stays where it is.
    const std::string b = Docs("B");
    const Snapshot b_original = TreeBelow(b);
    ExpectRun(b);
    EXPECT_GT(std::filesystem::file_size(HistoryPath(DriveC())), size);
    ExpectUndo(b, b_original);
    const RunResult preview = Velmor(a, {"--undo", "--dry-run"});
    EXPECT_EQ(preview.ExitCode, 0);
    EXPECT_EQ(LastLine(preview.Output), UndoableRunsLine(1));
    EXPECT_EQ(
        preview.Output.find(kHistoryDamagedElsewhereLine) != std::string::npos,
        field.Seen == Found::kNoFrame)
        << preview.Output;
    ExpectUndo(a, a_original);
    const RunResult none = Velmor(b, {"--undo"});
    EXPECT_EQ(none.ExitCode, 0);
    EXPECT_EQ(none.Output, field.Seen == Found::kNoFrame
                               ? PlainText({kHistoryDamagedElsewhereLine,
                                            kNothingToUndoLine})
                               : PlainText({kNothingToUndoLine}));
    // O's own newest record is damaged: its undo refuses and moves nothing.
    ExpectUndoRefused(o, kJournalDamagedLine);
    EXPECT_EQ(TreeBelow(o), o_renamed);
    // A later run of O is undone; the damaged one beneath ends its history.
    WriteFile(o + "/new.txt", "new");
    const Snapshot o_with_new = TreeBelow(o);
    ExpectRun(o);
    ExpectUndo(o, o_with_new);
    ExpectUndoRefused(o, kJournalDamagedLine);
  }
}

TEST_F(History, ACompactionKeepsEveryWholeRecordPastADamagedOne) {
  // 150 directories of 8 runs each, 1,200 records past 1 MiB, behind one
  // damaged record of the first directory's (its ninth run back, older than
  // the eight it keeps).
  const std::string dir = Docs();
  const Snapshot original = TreeBelow(dir);
  ExpectRun(dir);
  const std::string lines(900, 'x');
  AppendRecord(DriveC(), 7, 0, lines + "\n", true);
  std::string history = ReadFile(HistoryPath(DriveC()));
  const std::size_t damaged = history.size() - 57 - lines.size();
  ASSERT_EQ(history.compare(damaged, 3, "RUN"), 0);
  history[damaged] = 'X';
  WriteFile(HistoryPath(DriveC()), history);
  for (int run = 0; run < 8; ++run) {
    for (unsigned long long inode = 0; inode < 150; ++inode) {
      AppendRecord(DriveC(), 7, inode, lines + "\n", true);
    }
  }
  ASSERT_GT(std::filesystem::file_size(HistoryPath(DriveC())), 1u << 20);
  const std::string other = Docs("OTHER");
  const Snapshot other_original = TreeBelow(other);
  const ino_t before = InodeOf(HistoryPath(DriveC()));
  ExpectRun(other);
  EXPECT_NE(InodeOf(HistoryPath(DriveC())), before) << "compacted";
  for (unsigned long long inode = 0; inode < 150; ++inode) {
    ASSERT_EQ(RecordsOf(DriveC(), 7, inode), 8) << inode;
  }
  EXPECT_EQ(ReadFile(HistoryPath(DriveC())).find(std::string("XUNL\0", 5)),
            std::string::npos)
      << "the damaged record is past its directory's last eight runs";
  ExpectUndo(other, other_original);
  ExpectUndo(dir, original);
}

TEST_F(History, AHistoryMarkedInPlaceIsReadAndTakenIntoTheNewForm) {
  // Two runs, the second undone, in a history written before marks were
  // records of their own: the state byte of the run said "undone".
  std::string dir = Docs("R0");
  const std::string parent = dir.substr(0, dir.rfind('/'));
  const Snapshot original = TreeBelow(dir);
  ExpectRun(dir);
  const Snapshot after_first = TreeBelow(dir);
  std::filesystem::rename(dir, parent + "/R1");
  dir = parent + "/R1";
  ExpectRun(dir);
  ExpectUndo(dir, after_first);
  RewriteMarkedInPlace(DriveC());
  ASSERT_EQ(ReadFile(HistoryPath(DriveC())).substr(0, 8), "velmorH1");
  EXPECT_EQ(LastLine(Velmor(dir, {"--undo", "--dry-run"}).Output),
            UndoableRunsLine(1));
  ExpectUndo(dir, original);
  ExpectNothingToUndo(dir);
  // The next run writes the history anew in the current form.
  const std::string other = Docs("OTHER");
  const Snapshot other_original = TreeBelow(other);
  ExpectRun(other);
  EXPECT_EQ(ReadFile(HistoryPath(DriveC())).substr(0, 8), "velmorH2");
  ExpectNothingToUndo(dir);
  ExpectUndo(other, other_original);
}
