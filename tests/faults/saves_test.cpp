// A program saves a file as editors do (the new version written aside,
// then renamed over the old name) while velmor moves that file by link and
// unlink: in the portable build, and in the Linux build where renameat2's
// flag is refused. Strace holds every plain rename and unlink of the run,
// so the save lands between the link and the old name's removal. The saved
// version keeps its name, the file velmor moved keeps its new one, and
// nothing is lost; these cases hold on any host.
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "tests/faults/faults.h"

namespace {

// Regular files below dir (not in subdirectories) and their contents; an
// old name a move left aside in the staging directory, whatever its count,
// as kAsideScratchPrefix and "*".
std::map<std::string, std::string> Contents(const std::string& dir) {
  std::map<std::string, std::string> contents;
  if (!Exists(dir)) return contents;
  for (const std::string& name : ListNames(dir)) {
    const std::string path = dir + "/" + name;
    if (!std::filesystem::is_regular_file(
            std::filesystem::symlink_status(path)))
      continue;
    const std::string key = name.starts_with(kAsideScratchPrefix)
                                ? std::string(kAsideScratchPrefix) + "*"
                                : name;
    contents[key] = ReadFile(path);
  }
  return contents;
}

bool HoldsAsideName(const std::string& dir) {
  return Contents(dir).count(std::string(kAsideScratchPrefix) + "*") > 0;
}

// Saves content under path as an editor does.
void SaveByRename(const std::string& path, const std::string& content) {
  WriteFile(path + ".saving", content);
  std::filesystem::rename(path + ".saving", path);
}

struct Save {
  const char* What;
  bool DuringUndo;      // in the --undo of a completed run, not in the run
  const char* Trigger;  // the move's new name, there once its link is made
  const char* Saved;    // the move's old name, saved over right then
  // Saved once more while the first saved version is taken aside, before
  // it can be given back to its name.
  bool SavedAgain;
  std::map<std::string, std::string> Dir, Staged;  // afterwards
};

// DOCS_2.txt, a.txt and b.txt become DOCS_1.txt to DOCS_3.txt; the undo
// takes DOCS_1.txt back to DOCS_2.txt through the staging directory (its
// old name is a.txt's new one) and the two others straight back.
const Save kSaves[] = {
    {"pass 1, a.txt saved as it is linked into the staging directory",
     false,
     "$&$QX$&$/DOCS_2.txt",
     "a.txt",
     false,
     {{"DOCS_1.txt", "was two"},
      {"DOCS_2.txt", "alpha"},
      {"DOCS_3.txt", "bravo"},
      {"a.txt", "saved"}},
     {}},
    {"pass 1, a.txt saved twice; the first saved version cannot go back",
     false,
     "$&$QX$&$/DOCS_2.txt",
     "a.txt",
     true,
     {{"DOCS_1.txt", "was two"},
      {"DOCS_2.txt", "alpha"},
      {"DOCS_3.txt", "bravo"},
      {"a.txt", "saved again"}},
     {{std::string(kAsideScratchPrefix) + "*", "saved"}}},
    {"pass 2, the staged DOCS_3.txt saved as it is linked back",
     false,
     "DOCS_3.txt",
     "$&$QX$&$/DOCS_3.txt",
     false,
     {{"DOCS_1.txt", "was two"},
      {"DOCS_2.txt", "alpha"},
      {"DOCS_3.txt", "bravo"}},
     {{"DOCS_3.txt", "saved"}}},
    {"undo, DOCS_3.txt saved as it goes straight back to b.txt",
     true,
     "b.txt",
     "DOCS_3.txt",
     false,
     {{"DOCS_2.txt", "was two"},
      {"DOCS_3.txt", "saved"},
      {"a.txt", "alpha"},
      {"b.txt", "bravo"}},
     {}},
    {"undo, DOCS_1.txt saved as it is linked into the staging directory",
     true,
     "$&$QX$&$/DOCS_1.txt",
     "DOCS_1.txt",
     false,
     {{"DOCS_1.txt", "saved"},
      {"DOCS_2.txt", "was two"},
      {"a.txt", "alpha"},
      {"b.txt", "bravo"}},
     {}},
};

// The run's link that gives a.txt's saved version back: after the two
// moves' links, and the scratch file's that asks, once a name taken aside
// shows another inode, whether the file system numbers names anew.
constexpr char kGiveBackLink[] = "4";

// The no-replace flag refused (the portable build never asks for it), and
// every plain rename and unlink held long enough for a save. In a run
// saved twice, the give-back is held too.
std::vector<Injection> InjectionsFor(const Save& save) {
  std::vector<Injection> injections = {
      {"renameat2", "error=EINVAL", ""},
      {"rename,renameat,unlink,unlinkat", "delay_enter=200000", ""}};
  if (save.SavedAgain)
    injections.push_back({"link,linkat", "delay_enter=200000", kGiveBackLink});
  return injections;
}

}  // namespace

class SavesByRename : public TracedFaults {};

TEST_F(SavesByRename, TheSavedVersionKeepsItsNameAndTheMovedFileItsNew) {
  for (const Save& save : kSaves) {
    SCOPED_TRACE(save.What);
    CountCase();
    const std::string dir = CaseDir("DOCS");
    WriteFile(dir + "/DOCS_2.txt", "was two");
    WriteFile(dir + "/a.txt", "alpha");
    WriteFile(dir + "/b.txt", "bravo");
    if (save.DuringUndo) ExpectQuietRun(Quiet(dir), false);
    const std::string trigger = dir + "/" + save.Trigger;
    const std::string saved = dir + "/" + save.Saved;
    std::thread saver([&] {
      for (int i = 0; i < 10000 && !Exists(trigger); ++i) usleep(1000);
      SaveByRename(saved, "saved");
      if (!save.SavedAgain) return;
      for (int i = 0; i < 10000 && !HoldsAsideName(Staging(dir)); ++i)
        usleep(1000);
      SaveByRename(saved, "saved again");
    });
    const TracedRun run = Traced(
        dir, {InjectionsFor(save), {}, save.DuringUndo ? "--undo" : "/q"});
    saver.join();
    EXPECT_EQ(Contents(dir), save.Dir);
    EXPECT_EQ(Contents(Staging(dir)), save.Staged);
    EXPECT_EQ(Exists(Staging(dir)), !save.Staged.empty());
    if (save.DuringUndo) {
      EXPECT_EQ(run.Result.ExitCode, 0) << run.Result.Output;
      EXPECT_EQ(PlainLines(run.Result.Output).back(),
                "Files restored: 3, files left: 0.");
    } else {
      ExpectQuietRun(run.Result, !save.Staged.empty());
    }
    EXPECT_TRUE(WorkFilesOn(DriveC()).empty());
  }
}

TEST_F(SavesByRename, AKillBeforeTheSavedVersionGoesBackLosesNothing) {
  // a.txt is saved while its old name is taken aside, and the run is killed
  // as the saved version is linked back: the saved version is then under
  // the scratch name alone. It stays there, the staging directory with it,
  // and a run after says so.
  CountCase();
  const std::string dir = CaseDir("DOCS");
  WriteFile(dir + "/DOCS_2.txt", "was two");
  WriteFile(dir + "/a.txt", "alpha");
  WriteFile(dir + "/b.txt", "bravo");
  std::thread saver([&] {
    const std::string trigger = Staging(dir) + "/DOCS_2.txt";
    for (int i = 0; i < 10000 && !Exists(trigger); ++i) usleep(1000);
    SaveByRename(dir + "/a.txt", "saved");
  });
  const std::vector<ModelRename> journaled = Predict(ReadModel(dir)).Renames;
  std::vector<Injection> injections = InjectionsFor(kSaves[0]);
  injections.push_back({"link,linkat", "signal=SIGKILL", kGiveBackLink});
  const TracedRun killed = Traced(dir, {injections});
  saver.join();
  EXPECT_TRUE(killed.Killed) << "the kill did not happen";
  const std::map<std::string, std::string> staged = {
      {"DOCS_1.txt", "was two"},
      {"DOCS_2.txt", "alpha"},
      {std::string(kAsideScratchPrefix) + "*", "saved"}};
  EXPECT_EQ(Contents(dir),
            (std::map<std::string, std::string>{{"b.txt", "bravo"}}));
  EXPECT_EQ(Contents(Staging(dir)), staged);

  // What a run does after a kill, as the model has it (it finishes the
  // killed run first), and the saved version where it is.
  ModelRun model = ReadModel(dir);
  model.Interrupted = journaled;
  ModelOutcome predicted = Predict(model);
  // The model never sees a scratch name; the saved version under one keeps
  // the staging directory.
  predicted.StagingLeft = true;
  const Snapshot before = Snap();
  const RunResult again = Quiet(dir);
  Promise promise = PromiseFor({dir});
  promise.ScratchMayRemain = true;  // the saved version's only name
  CheckPromise(before, Snap(), promise);
  ExpectOutcome(dir, predicted);
  ExpectQuietRun(again, true);
  EXPECT_EQ(Contents(Staging(dir))[std::string(kAsideScratchPrefix) + "*"],
            "saved");
}
