// The plan of an undo: the journal read once and checked whole, every file
// found, and what becomes of each, decided before anything moves. --undo
// carries the plan out; --undo --dry-run shows it.
#ifndef VELMOR_ENGINE_UNDO_PLAN_H_
#define VELMOR_ENGINE_UNDO_PLAN_H_

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/find.h"
#include "platform/paths.h"
#include "platform/short_text.h"
#include "screens/screens.h"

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
  bool Checked : 1 = false;   // Plan.Checks holds its identity
  // Set while the undo runs.
  bool FromHere : 1 = false;  // pass 1 took it into the staging directory
  bool MoveFailed : 1 = false;
  bool ModeFailed : 1 = false;
  bool Restored : 1 = false;
  UndoWhere ChangedAt : 3 = UndoWhere::kMissing;  // kChanged: where it is
};

// One journal entry, its names in Plan.NameChunks: the old name at NameAt,
// the new name right after it.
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
  FileId Id;
  std::uint64_t Birth = 0;
  bool Linked = false;     // the file has more than one name
  std::uint8_t Found = 0;  // NameBits of the names that hold it
  std::uint8_t Extra = 0;  // NameBits of its names in the staging
                           // directory that pass 1 removes
};

// The names are kept in chunks that never move, so that no growing copies
// them (a copy would hold both in memory); an entry's two names are in one
// chunk.
inline constexpr int kNameChunkBits = 16;
inline constexpr std::uint32_t kNameChunkSize = 1u << kNameChunkBits;

struct UndoPlan {
  std::vector<std::unique_ptr<char[]>> NameChunks;
  std::uint32_t NamesEnd = 0;      // where the next entry's names go
  std::vector<UndoEntry> Entries;  // in journal order
  std::vector<UndoCheck> Checks;   // by Entry
  // Entry indexes by the hash of their old or their new names (open
  // addressing); see undo_plan.cpp.
  std::vector<std::uint32_t> Slots;
  bool SlotsForNewNames = false;
  bool StagingFound = false;    // the staging directory is there
  bool HiddenNewNames = false;  // the directory is hidden (by its name
                                // now), and so are the names a run gives
  bool Folds = false;           // the directory folds letter case
};

extern UndoPlan Plan;

// Reads the journal once, whole: its version, that it belongs to the
// current directory (Run.DirId), every entry (each file looked for as it
// is read), its end line and count, and that no old name and no new name
// is there twice. False when anything is wrong.
bool ReadJournal();

// Decides every entry's fate: which of several names of one file is whose,
// and which files stay because a name they need stays taken.
void PlanUndo();

inline const char* NamesOf(const UndoEntry& entry) {
  return Plan.NameChunks[entry.NameAt >> kNameChunkBits].get() +
         (entry.NameAt & (kNameChunkSize - 1));
}
inline std::string_view OldNameOf(const UndoEntry& entry) {
  return std::string_view(NamesOf(entry), entry.OldLength);
}
inline std::string_view NewNameOf(const UndoEntry& entry) {
  return std::string_view(NamesOf(entry) + entry.OldLength, entry.NewLength);
}

// Whether two names are one up to letter case, as FoldedName compares
// them; names of ASCII alone are compared in place.
bool SameUpToCase(std::string_view a, std::string_view b);

// The identity kept for an entry whose State.Checked is set.
const UndoCheck& CheckOf(std::uint32_t entry);

// Entries are named by directory handle and bare name, never by path: a
// name the run could give is one the undo can put back, whatever the
// length of the staging path.
inline Anchor AnchorOf(Place place) {
  return place == Place::kHere ? Anchor::kCurrentDir : Anchor::kStagingDir;
}

inline bool Movable(UndoState state) {
  return state.Where == UndoWhere::kHere ||
         state.Where == UndoWhere::kStagedNew ||
         state.Where == UndoWhere::kStagedOld;
}
inline bool WillMove(UndoState state) {
  return Movable(state) && !state.Blocked;
}

#endif  // VELMOR_ENGINE_UNDO_PLAN_H_
