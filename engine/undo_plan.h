// The plan of an undo: the journal checked whole, every file found, and
// what becomes of each, decided before anything moves. --undo carries the
// plan out; --undo --dry-run shows it.
#ifndef VELMOR_ENGINE_UNDO_PLAN_H_
#define VELMOR_ENGINE_UNDO_PLAN_H_

#include <cstdint>
#include <vector>

#include "engine/journal.h"

// Where the file of a journal entry is; the low bits of its state.
enum UndoWhere : std::uint16_t {
  kUndoMissing = 0,    // no name holds it
  kUndoInPlace = 1,    // under its old name here
  kUndoHere = 2,       // under its new name here
  kUndoStagedNew = 3,  // in the staging directory under its new name
  kUndoStagedOld = 4,  // in the staging directory under its old name
  kUndoChanged = 5,    // found, but its size is not the one it had
};
inline constexpr std::uint16_t kUndoWhereMask = 0x07;
// Flags of the state.
// Something else has the old name here.
inline constexpr std::uint16_t kUndoOldTaken = 0x08;
// The old name stays taken through pass 1: the file is left where it is.
inline constexpr std::uint16_t kUndoBlocked = 0x10;
inline constexpr std::uint16_t kUndoModeDiffers = 0x20;
// A second name of the file (a move by link and unlink was cut short).
inline constexpr std::uint16_t kUndoExtraStagedNew = 0x40;
inline constexpr std::uint16_t kUndoExtraStagedOld = 0x80;
// Set while the undo runs.
inline constexpr std::uint16_t kUndoFromHere = 0x100;
inline constexpr std::uint16_t kUndoFromStagedNew = 0x200;
inline constexpr std::uint16_t kUndoMoveFailed = 0x400;
inline constexpr std::uint16_t kUndoRestored = 0x800;

struct UndoPlan {
  std::vector<std::uint16_t> State;  // one per entry, in journal order
  std::vector<std::uint64_t> OldHash;
  std::vector<std::uint64_t> NewHash;
  std::vector<std::uint32_t> ByOld;  // entry indexes by OldHash
  std::vector<std::uint32_t> ByNew;  // entry indexes by NewHash
};

extern UndoPlan Plan;

// Reads the journal whole: its version, that it belongs to the current
// directory (Run.DirId), its end line and count, every entry, and that no
// old name and no new name is there twice. False when anything is wrong.
bool CheckJournal();

// Finds every entry's file and decides its fate.
void PlanUndo();

// Reads the journal's entries one by one: opens it, skips the header,
// then delivers an entry per call until the end line.
bool OpenJournalEntries();
bool NextJournalEntry(JournalEntry& entry);

inline UndoWhere WhereOf(std::uint16_t state) {
  return static_cast<UndoWhere>(state & kUndoWhereMask);
}
inline bool WillMove(std::uint16_t state) {
  const UndoWhere where = WhereOf(state);
  return (where == kUndoHere || where == kUndoStagedNew ||
          where == kUndoStagedOld) &&
         (state & kUndoBlocked) == 0;
}

#endif  // VELMOR_ENGINE_UNDO_PLAN_H_
