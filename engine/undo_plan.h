// The plan of an undo, made of values: the journal's entries and what
// answered to each entry's names in, what becomes of every file out,
// decided before anything moves. Nothing here asks the host: the reading of
// the journal and the looking (undo_read) gather the facts, --undo carries
// the plan out and --undo --dry-run shows it.
#ifndef VELMOR_ENGINE_UNDO_PLAN_H_
#define VELMOR_ENGINE_UNDO_PLAN_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/journal_codec.h"
#include "engine/undo_names.h"
#include "platform/file_identity.h"
#include "platform/find.h"

// Where the file of a journal entry is.
enum class UndoWhere : std::uint8_t {
  kMissing,    // no name holds it
  kInPlace,    // under its old name here
  kHere,       // under its new name here
  kStagedOld,  // in the staging directory under its old name (an undo of
               // an earlier version was cut short)
  kStagedNew,  // in the staging directory under its new name
  kChanged,    // found, but its size is not the one it had, and no birth
               // tells that it is the same file
};

// The four names an entry's file may have, in the order that finds a file
// cut short between link and unlink under the name it is to keep.
inline constexpr UndoWhere kNamesOfAnEntry[] = {
    UndoWhere::kInPlace, UndoWhere::kHere, UndoWhere::kStagedOld,
    UndoWhere::kStagedNew};

// What answered to each of an entry's names, by UndoWhere: the identity of
// what holds the name, or nothing. A name that was not asked (the staging
// directory is not there, the directory surely lacks the old name) holds
// nothing.
struct UndoNamesFound {
  std::array<std::optional<FileIdentity>, 5> At;
  std::optional<FileIdentity>& operator[](UndoWhere where) {
    return At[static_cast<std::size_t>(where)];
  }
  const std::optional<FileIdentity>& operator[](UndoWhere where) const {
    return At[static_cast<std::size_t>(where)];
  }
};

// What the plan knows of an entry's file, and what became of it.
struct UndoState {
  UndoWhere Where : 3 = UndoWhere::kMissing;
  bool OldTaken : 1 = false;      // something else has the old name here
  bool StagingTaken : 1 = false;  // something else has its new name in the
                                  // staging directory, where pass 1 puts it
  bool Blocked : 1 = false;       // a name it needs stays taken: it is left
  bool ModeDiffers : 1 = false;
  bool CaseOnly : 1 = false;  // found under both its names here, which
                              // differ in letter case alone
  bool Checked : 1 = false;   // Checks holds its identity
  // Set while the undo runs.
  bool FromHere : 1 = false;  // pass 1 took it into the staging directory
  bool MoveFailed : 1 = false;
  bool ModeFailed : 1 = false;
  bool Restored : 1 = false;
  UndoWhere ChangedAt : 3 = UndoWhere::kMissing;  // kChanged: where it is
};

// One journal entry, its names in UndoPlan::Names: the old name at NameAt, the
// new name right after it.
struct UndoEntry {
  std::uint32_t NameAt = 0;
  std::uint8_t OldLength = 0;
  std::uint8_t NewLength = 0;
  UndoState State;
};
static_assert(sizeof(UndoEntry) == 8,
              "a journal of 99,999 files in little memory");

// Names of an entry's file, one bit per UndoWhere of a name.
inline constexpr std::uint8_t NameBit(UndoWhere where) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(where));
}

// What the passes need beyond the names for the few entries that have a
// mode to give back or more than one name: the identity that is checked
// again before the mode is given or a second name removed.
struct UndoCheck {
  std::uint32_t Entry = 0;
  std::uint32_t Mode = 0;
  FileKey Key;
  bool Linked = false;     // the file has more than one name
  std::uint8_t Found = 0;  // NameBits of the names that hold it
  std::uint8_t Extra = 0;  // NameBits of its names in the staging
                           // directory that pass 1 removes
};

struct UndoPlan {
  UndoNameStore Names;
  std::vector<UndoEntry> Entries;  // in journal order
  std::vector<UndoCheck> Checks;   // by Entry
  // The entries by their old or by their new names, one kind at a time;
  // see undo_plan.cpp.
  UndoNameIndex Index;
  bool IndexesNewNames = false;
  bool HiddenNewNames = false;  // the directory is hidden (by its name
                                // now), as were the names earlier runs
                                // gave there
  bool Folds = false;           // the directory folds letter case

  const char* NamesOf(const UndoEntry& entry) const {
    return Names.At(entry.NameAt);
  }
  std::string_view OldNameOf(const UndoEntry& entry) const {
    return std::string_view(NamesOf(entry), entry.OldLength);
  }
  std::string_view NewNameOf(const UndoEntry& entry) const {
    return std::string_view(NamesOf(entry) + entry.OldLength, entry.NewLength);
  }
  // The identity kept for an entry whose State.Checked is set.
  const UndoCheck& CheckOf(std::uint32_t entry) const;
};

// Whether a name is hidden: it begins with a dot.
bool IsHidden(std::string_view name);

// Whether the entry names what a run could have renamed: a file that was
// not empty, listed under a name that is not hidden, and given one that is
// hidden only when the run's directory is (hidden_new_names). The names of
// any other entry need not be asked: its file is never found.
bool IsRunsEntry(const JournalEntry& entry, bool hidden_new_names);

// Adds entry, the next in journal order, with what answered to its names:
// where its file is (its identity, and its size where no birth is known,
// tell it from another file), which of its names something else holds,
// and what the passes must check again. plan.HiddenNewNames is set first.
void AddEntry(UndoPlan& plan, const JournalEntry& entry,
              const UndoNamesFound& found);

// Whether no old name and no new name is there twice, byte for byte, once
// every entry is added. (Where the directory folds, PlanUndo leaves the
// later of two files whose names are one up to case where it is.)
[[nodiscard]] bool NamesAreUnique(UndoPlan& plan);

// What the plan may ask of the directory itself, only when letter case
// could change it: both questions read the whole directory.
class UndoDirectory {
 public:
  // Whether the directory compares names up to letter case.
  virtual bool Folds() = 0;
  // Calls listed(name) for every name the directory lists.
  virtual void List(const std::function<void(std::string_view)>& listed) = 0;

 protected:
  ~UndoDirectory() = default;
};

// Decides every entry's fate: which of several names of one file is whose,
// under which of two names that differ in case alone a file is, and which
// files stay because a name they need stays taken.
void PlanUndo(UndoPlan& plan, UndoDirectory& directory);

// What the plan does with an entry's file.
enum class UndoStep : std::uint8_t {
  kNone,        // under its old name already (pass 2 gives back its mode
                // where State.ModeDiffers)
  kStraight,    // pass 1 moves it from its new name here to its old name
  kStaged,      // pass 1 moves it into the staging directory under its new
                // name, pass 2 back here under its old name
  kFromStaged,  // in the staging directory already: pass 2 brings it back
  kLeft,        // it stays: missing, changed, or a name it needs is taken
};
// The entry's step as planned; pass 1 asks it before it moves the file, as
// the moves change State.
UndoStep StepOf(const UndoPlan& plan, std::uint32_t index);

inline bool Movable(UndoState state) {
  return state.Where == UndoWhere::kHere ||
         state.Where == UndoWhere::kStagedNew ||
         state.Where == UndoWhere::kStagedOld;
}
inline bool WillMove(UndoState state) {
  return Movable(state) && !state.Blocked;
}

#endif  // VELMOR_ENGINE_UNDO_PLAN_H_
