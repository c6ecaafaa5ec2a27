// A small model of what a run does to one directory, worked out without the
// program, kept apart from the product's code on purpose: a rule the product
// gets wrong is then not repeated here.
//
//   ReadModel, Predict   the directory as it stands, and the names and the
//                        moves a run gives it, faults injected into moves
//   Observe, ExpectOutcome
//                        what a run did, compared with the prediction
//   ListableName, WidthOf, CutDirName, NewName, NaturalBefore, StoredName
//                        the naming rules, one at a time
#ifndef VELMOR_TESTS_SUPPORT_MODEL_H_
#define VELMOR_TESTS_SUPPORT_MODEL_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a run does to one directory, worked out without the program: the
// listed names in byte order, the index width, the cut directory name, and
// each move of both passes (a move fails where its target is taken, its
// path does not fit in 255 characters, or a fault is injected into it).
struct ModelEntry {
  bool Listable = false;  // a regular file that is not empty
  std::uint64_t Inode = 0;
  std::int64_t Modified = 0;  // nanoseconds since the epoch
};
using ModelDir = std::map<std::string, ModelEntry>;

// One file of a run's journal: its two names and its inode.
struct ModelRename {
  std::string OldName;
  std::string NewName;
  std::uint64_t Inode = 0;
};

struct ModelRun {
  std::string DirPath;  // real host path of the directory
  std::string
      DriveC;  // real host path of drive C:, when the directory is on it
  ModelDir Dir;
  ModelDir Staging;
  bool StagingExists = false;
  std::set<int> FailPass1;  // 1-based moves of pass 1 that fail
  std::set<int> FailPass2;  // 1-based moves of pass 2 that fail
  // Names that differ only in letter case are one entry (FAT, exFAT); the
  // model folds ASCII and Latin-1 letters, those the suites' names use.
  bool FoldsCase = false;
  // What the file system drops from the end of the names it stores ("."
  // and " " on FAT through fusefat 0.3), learned from the disk.
  std::string DroppedAtEnd;
  // The journal of an interrupted run (the Renames of its prediction): a
  // run that finds one of its files staged finishes it first.
  std::vector<ModelRename> Interrupted;
  // The numbering modifiers of the run (--order=natural, --order=mtime,
  // --group), as the command line gives them.
  std::vector<std::string> Modifiers;
};

struct ModelOutcome {
  std::map<std::string, std::uint64_t> Dir;      // name -> inode
  std::map<std::string, std::uint64_t> Staging;  // name -> inode
  bool StagingLeft = false;                      // "Files remain ..."
  int Listed = 0;
  int Moved1 = 0;  // moves pass 1 tries
  int Moved2 = 0;  // moves pass 2 tries
  // The moves, as (pass, move), whose paths fit and so reach the host's
  // rename call, in the order of the calls.
  std::vector<std::pair<int, int>>
      HostMoves;  // The journal the run writes: every listed file whose paths
                  // fit.
  std::vector<ModelRename> Renames;
};

// Well-formed UTF-8, decoded on the model's own, apart from the product's.
bool IsValidUtf8Model(std::string_view text);
bool ListableName(std::string_view name);  // not hidden, no CR LF ^Z or "\"
int WidthOf(int count);
std::string CutDirName(std::string_view dir_name, int width);
std::string NewName(std::string_view cut, int index, int width,
                    std::string_view old_name);
// Whether a comes before b in natural order: numbers by their value.
bool NaturalBefore(std::string_view a, std::string_view b);
// name as a file system stores it that drops the characters of dropped
// from the end of a name.
std::string StoredName(std::string name, std::string_view dropped);

// The directory as it stands, ready for Predict.
ModelRun ReadModel(const std::string& dir);
ModelOutcome Predict(const ModelRun& run);

// The directory and its staging directory as they stand, in the form of an
// outcome, so a prediction compares with what a run did.
ModelOutcome Observe(const std::string& dir);

// Adds failures where the directory differs from the prediction.
void ExpectOutcome(const std::string& dir, const ModelOutcome& predicted);

#endif  // VELMOR_TESTS_SUPPORT_MODEL_H_
