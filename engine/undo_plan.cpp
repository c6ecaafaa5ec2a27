// Checking the journal and planning the undo. Every file is looked for by
// identity and size, never by name alone, so that a name given to another
// file since the run is never taken for it. (Write times would tell more,
// but a driver may report a stand-in time until it has written a file out:
// fusefat does.)
#include "engine/undo_plan.h"

#include <algorithm>
#include <string>

#include "engine/run_state.h"
#include "platform/file_identity.h"
#include "platform/journal_file.h"
#include "platform/paths.h"

UndoPlan Plan;

namespace {

std::string line;

std::uint64_t HashOf(const ShortText& name) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : View(name)) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  return hash;
}

// Sorts indexes by hash; false when two hashes are equal. Two names of
// equal hash that differ are refused too: that refuses a sound journal
// only with odds below one in 10^9, and never moves a file wrongly.
bool SortUnique(const std::vector<std::uint64_t>& hashes,
                std::vector<std::uint32_t>& order) {
  order.resize(hashes.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return hashes[a] < hashes[b];
  });
  return std::adjacent_find(order.begin(), order.end(),
                            [&](std::uint32_t a, std::uint32_t b) {
                              return hashes[a] == hashes[b];
                            }) == order.end();
}

// The entry whose hash in hashes is hash, or -1.
std::int64_t Find(const std::vector<std::uint64_t>& hashes,
                  const std::vector<std::uint32_t>& order, std::uint64_t hash) {
  const auto it = std::lower_bound(
      order.begin(), order.end(), hash,
      [&](std::uint32_t a, std::uint64_t h) { return hashes[a] < h; });
  if (it == order.end() || hashes[*it] != hash) return -1;
  return *it;
}

bool ReadHeader() {
  return JournalReadLine(Run.Journal, line, kJournalLineMax) &&
         line == kJournalVersionLine &&
         JournalReadLine(Run.Journal, line, kJournalLineMax) &&
         line.starts_with("directory ") &&
         JournalReadLine(Run.Journal, line, kJournalLineMax) &&
         line == IdentityLine(Run.DirId);
}

bool Query(Anchor dir, const ShortText& name, FileIdentity& identity) {
  return DosQueryIdentityAt(dir, name, identity) == NO_ERROR;
}

// The entry's file among its four possible names, in the order that finds
// a file cut short between link and unlink under the name it is to keep.
std::uint16_t Locate(const JournalEntry& entry) {
  struct Candidate {
    Anchor Dir;
    const ShortText& Name;
    UndoWhere Where;
  };
  const Candidate candidates[] = {
      {Anchor::kCurrentDir, entry.OldName, kUndoInPlace},
      {Anchor::kCurrentDir, entry.NewName, kUndoHere},
      {Anchor::kStagingDir, entry.OldName, kUndoStagedOld},
      {Anchor::kStagingDir, entry.NewName, kUndoStagedNew},
  };
  std::uint16_t state = kUndoMissing;
  FileIdentity found;
  for (const Candidate& candidate : candidates) {
    FileIdentity identity;
    if (!Query(candidate.Dir, candidate.Name, identity)) continue;
    if (candidate.Where == kUndoInPlace && !SameFile(identity, entry)) {
      state |= kUndoOldTaken;
    }
    if (!SameFile(identity, entry)) continue;
    if (identity.Size != entry.Size) {
      if (WhereOf(state) == kUndoMissing) state |= kUndoChanged;
      continue;
    }
    state =
        static_cast<std::uint16_t>((state & ~kUndoWhereMask) | candidate.Where);
    found = identity;
    break;
  }
  const UndoWhere where = WhereOf(state);
  if (where == kUndoMissing || where == kUndoChanged) return state;
  if (found.HostMode != entry.Mode) state |= kUndoModeDiffers;
  // A second name in the staging directory of this very file goes; no
  // other name is ever removed.
  if (found.Links > 1) {
    FileIdentity other;
    if (where != kUndoStagedOld &&
        Query(Anchor::kStagingDir, entry.OldName, other) &&
        SameFile(other, entry)) {
      state |= kUndoExtraStagedOld;
    }
    if (where != kUndoStagedNew && !(entry.NewName == entry.OldName) &&
        Query(Anchor::kStagingDir, entry.NewName, other) &&
        SameFile(other, entry)) {
      state |= kUndoExtraStagedNew;
    }
  }
  return state;
}

bool Movable(std::uint16_t state) {
  const UndoWhere where = WhereOf(state);
  return where == kUndoHere || where == kUndoStagedNew ||
         where == kUndoStagedOld;
}

// A file whose old name is taken goes back only when what takes it is
// another entry's file that pass 1 moves away. A file that stays under its
// new name here keeps that name taken in turn, so the blocks spread along
// chains of names.
void ResolveBlocked() {
  std::vector<std::uint32_t> blocked;
  for (std::uint32_t i = 0; i < Plan.State.size(); ++i) {
    std::uint16_t& state = Plan.State[i];
    if (!Movable(state) || (state & kUndoOldTaken) == 0) continue;
    const std::int64_t holder = Find(Plan.NewHash, Plan.ByNew, Plan.OldHash[i]);
    if (holder >= 0 &&
        WhereOf(Plan.State[static_cast<std::size_t>(holder)]) == kUndoHere) {
      continue;
    }
    state |= kUndoBlocked;
    blocked.push_back(i);
  }
  while (!blocked.empty()) {
    const std::uint32_t i = blocked.back();
    blocked.pop_back();
    if (WhereOf(Plan.State[i]) != kUndoHere) continue;
    const std::int64_t waiting =
        Find(Plan.OldHash, Plan.ByOld, Plan.NewHash[i]);
    if (waiting < 0) continue;
    std::uint16_t& state = Plan.State[static_cast<std::size_t>(waiting)];
    if (!Movable(state) || (state & kUndoBlocked) != 0) continue;
    state |= kUndoBlocked;
    blocked.push_back(static_cast<std::uint32_t>(waiting));
  }
}

}  // namespace

bool OpenJournalEntries() {
  return JournalReset(Run.Journal) == NO_ERROR && ReadHeader();
}

bool NextJournalEntry(JournalEntry& entry) {
  return JournalReadLine(Run.Journal, line, kJournalLineMax) &&
         ParseEntryLine(line, entry);
}

bool CheckJournal() {
  Plan = UndoPlan();
  if (!OpenJournalEntries()) return false;
  JournalEntry entry;
  std::int64_t count = -1;
  while (JournalReadLine(Run.Journal, line, kJournalLineMax)) {
    if (ParseEndLine(line, kMaxFiles, count)) break;
    if (Plan.OldHash.size() == static_cast<std::size_t>(kMaxFiles) ||
        !ParseEntryLine(line, entry)) {
      return false;
    }
    Plan.OldHash.push_back(HashOf(entry.OldName));
    Plan.NewHash.push_back(HashOf(entry.NewName));
  }
  const bool whole = count == static_cast<std::int64_t>(Plan.OldHash.size()) &&
                     !JournalReadLine(Run.Journal, line, kJournalLineMax);
  JournalClose(Run.Journal);
  return whole && SortUnique(Plan.OldHash, Plan.ByOld) &&
         SortUnique(Plan.NewHash, Plan.ByNew);
}

void PlanUndo() {
  Plan.State.assign(Plan.OldHash.size(), kUndoMissing);
  OpenJournalEntries();
  JournalEntry entry;
  for (std::uint16_t& state : Plan.State) {
    if (!NextJournalEntry(entry)) break;
    state = Locate(entry);
  }
  JournalClose(Run.Journal);
  ResolveBlocked();
}
