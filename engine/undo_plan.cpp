// Planning the undo from values. Every file is told by identity (and by
// size where no birth is known), never by name alone, so that a name given
// to another file since the run is never taken for it. (Write times would
// tell more, but a driver may report a stand-in time until it has written
// a file out: fusefat does.) What the plan, the passes and the summary use
// is what was read and checked, held in a few bytes an entry (the names in
// one string).
#include "engine/undo_plan.h"

#include <algorithm>
#include <bit>

#include "platform/queries.h"

namespace {

// The index holds the old names or the new names, one kind at a time:
// half the memory of both, and every question but two is about new names.
enum class Kind { kOld, kNew };

std::string_view NameOf(const UndoPlan& plan, std::uint32_t index, Kind kind) {
  const UndoEntry& record = plan.Entries[index];
  return kind == Kind::kOld ? plan.OldNameOf(record) : plan.NewNameOf(record);
}

// Files the table with every entry's name of kind: false when two entries
// have one name. Where the directory folds, two names equal up to case
// leave the later file where it is instead (no run writes such a journal,
// and only one of them can have the name).
bool BuildTable(UndoPlan& plan, Kind kind);

void UseTable(UndoPlan& plan, Kind kind) {
  if (plan.IndexesNewNames != (kind == Kind::kNew)) BuildTable(plan, kind);
}

// Calls found(index) for every entry whose name of kind is name, as the
// directory compares names.
template <typename Found>
void ForEachNamed(UndoPlan& plan, std::string_view name, Kind kind,
                  const Found& found) {
  UseTable(plan, kind);
  plan.Index.ForEach(
      name, [&](std::uint32_t i) { return NameOf(plan, i, kind); }, found);
}

bool BuildTable(UndoPlan& plan, Kind kind) {
  plan.Index.Reset(plan.Entries.size(), plan.Folds);
  plan.IndexesNewNames = kind == Kind::kNew;
  const auto name_of = [&](std::uint32_t i) { return NameOf(plan, i, kind); };
  for (std::uint32_t i = 0; i < plan.Entries.size(); ++i) {
    if (plan.Index.Insert(i, name_of(i), name_of)) continue;
    if (!plan.Folds) return false;
    plan.Entries[i].State.Blocked = true;
  }
  return true;
}

// Both kinds, the new names last.
bool BuildTables(UndoPlan& plan) {
  return BuildTable(plan, Kind::kOld) && BuildTable(plan, Kind::kNew);
}

bool IsEntrysFile(const FileIdentity& identity, const JournalEntry& entry) {
  return identity.Regular && identity.Key == entry.Key;
}

// Where the entry's file is among its four possible names. Every name
// counts: a file of several names may hold more than one, and the name
// pass 1 gives it in the staging directory must be free.
UndoState Locate(UndoPlan& plan, std::uint32_t index, const JournalEntry& entry,
                 const UndoNamesFound& names) {
  UndoState state;
  if (!IsRunsEntry(entry, plan.HiddenNewNames)) return state;
  std::uint8_t found = 0;
  const FileIdentity* first = nullptr;
  for (const UndoWhere where : kNamesOfAnEntry) {
    const std::optional<FileIdentity>& identity = names[where];
    if (!identity) continue;
    if (!IsEntrysFile(*identity, entry)) {
      if (where == UndoWhere::kInPlace) state.OldTaken = true;
      if (where == UndoWhere::kStagedNew) state.StagingTaken = true;
      continue;
    }
    // A file edited in place keeps its identity: where the birth tells
    // it, a new size is the same file's, and it comes back. Without one,
    // a new file may have taken the inode.
    if (identity->Size != entry.Size && entry.Key.Birth == 0) {
      if (state.ChangedAt == UndoWhere::kMissing) state.ChangedAt = where;
      continue;
    }
    if (found == 0) first = &*identity;
    found |= NameBit(where);
  }
  if (found == 0) {
    if (state.ChangedAt != UndoWhere::kMissing) {
      state.Where = UndoWhere::kChanged;
    }
    return state;
  }
  state.Where = static_cast<UndoWhere>(std::countr_zero(found));
  // Under both names here: the directory folds, or the file has both.
  const std::uint8_t here =
      NameBit(UndoWhere::kInPlace) | NameBit(UndoWhere::kHere);
  state.CaseOnly =
      (found & here) == here && !(entry.OldName == entry.NewName) &&
      FoldedName(View(entry.OldName)) == FoldedName(View(entry.NewName));
  state.ModeDiffers = first->HostMode != entry.Mode;
  const bool linked = first->Links > 1;
  if (state.ModeDiffers || linked || std::popcount(found) > 1) {
    state.Checked = true;
    plan.Checks.push_back({index, entry.Mode, entry.Key, linked, found, 0});
  }
  return state;
}

void KeepNames(UndoPlan& plan, UndoEntry& record, const JournalEntry& entry) {
  record.OldLength = static_cast<std::uint8_t>(entry.OldName.Length);
  record.NewLength = static_cast<std::uint8_t>(entry.NewName.Length);
  record.NameAt = plan.Names.Keep(View(entry.OldName), View(entry.NewName));
}
// ---------------------------------------------------------------------------
// Several names of one file

bool Staged(UndoWhere where) {
  return where == UndoWhere::kStagedOld || where == UndoWhere::kStagedNew;
}

bool IsNewName(UndoWhere where) {
  return where == UndoWhere::kHere || where == UndoWhere::kStagedNew;
}

// One name that holds a file of several names, claimed by the entry whose
// name it is (as its old or its new name).
struct Claim {
  bool InStaging;
  std::string_view Name;
  std::uint32_t Check;  // index in plan.Checks
  UndoWhere Where;
  bool Lost = false;
};

bool ClaimBefore(const Claim& a, const Claim& b) {
  if (a.InStaging != b.InStaging) return b.InStaging;
  return a.Name < b.Name;
}

bool SameClaimed(const Claim& a, const Claim& b) {
  return a.InStaging == b.InStaging && a.Name == b.Name;
}

std::vector<Claim> ClaimsOfLinkedFiles(const UndoPlan& plan) {
  std::vector<Claim> claims;
  for (std::uint32_t c = 0; c < plan.Checks.size(); ++c) {
    const UndoCheck& check = plan.Checks[c];
    if (!check.Linked) continue;
    const UndoEntry& record = plan.Entries[check.Entry];
    for (const UndoWhere where :
         {UndoWhere::kInPlace, UndoWhere::kHere, UndoWhere::kStagedOld,
          UndoWhere::kStagedNew}) {
      if ((check.Found & NameBit(where)) == 0) continue;
      claims.push_back(
          {Staged(where),
           IsNewName(where) ? plan.NewNameOf(record) : plan.OldNameOf(record),
           c, where});
    }
  }
  std::sort(claims.begin(), claims.end(), ClaimBefore);
  return claims;
}

// Gives each name claimed by more than one entry to one of them: to an
// entry that has no other name left, else to the one whose new name it is
// (the name the run gave last). The others lose it.
void SettleClaims(const UndoPlan& plan, std::vector<Claim>& claims) {
  std::vector<int> left(plan.Checks.size(), 0);
  for (const Claim& claim : claims) ++left[claim.Check];
  const auto lose_all_but = [&](std::size_t begin, std::size_t end,
                                std::size_t winner) {
    for (std::size_t k = begin; k < end; ++k) {
      if (k == winner || claims[k].Lost) continue;
      claims[k].Lost = true;
      --left[claims[k].Check];
    }
  };
  for (bool settled = false; !settled;) {
    settled = true;
    std::size_t fallback_begin = 0, fallback_end = 0, fallback = 0;
    bool contested = false;
    for (std::size_t begin = 0; begin < claims.size();) {
      std::size_t end = begin + 1;
      while (end < claims.size() && SameClaimed(claims[begin], claims[end])) {
        ++end;
      }
      int live = 0;
      std::size_t sole = end, newest = end;
      for (std::size_t k = begin; k < end; ++k) {
        if (claims[k].Lost) continue;
        ++live;
        if (left[claims[k].Check] == 1 && sole == end) sole = k;
        if (IsNewName(claims[k].Where) && newest == end) newest = k;
      }
      if (live > 1 && sole != end) {
        lose_all_but(begin, end, sole);
        settled = false;
      } else if (live > 1 && !contested) {
        contested = true;
        fallback_begin = begin;
        fallback_end = end;
        fallback = newest != end ? newest : begin;
        while (claims[fallback].Lost) ++fallback;
      }
      begin = end;
    }
    if (settled && contested) {
      lose_all_but(fallback_begin, fallback_end, fallback);
      settled = false;
    }
  }
}

// Whether two names are one up to letter case, as FoldedName compares
// them; names of ASCII alone are compared in place.
bool SameUpToCase(std::string_view a, std::string_view b) {
  const auto ascii = [](std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x80;
    });
  };
  if (!ascii(a) || !ascii(b)) return FoldedName(a) == FoldedName(b);
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return (x >= 'A' && x <= 'Z' ? x + 32 : x) ==
           (y >= 'A' && y <= 'Z' ? y + 32 : y);
  });
}

// The names of an entry's file that pass 1 removes when the file is found
// under another: its names in the staging directory, and its new name here
// beside its old one (an undo's move cut short between link and unlink),
// unless the two differ in case alone, where one may be the other.
std::uint8_t ExtraNameBits(const UndoPlan& plan, std::uint32_t index) {
  const UndoEntry& record = plan.Entries[index];
  std::uint8_t bits =
      NameBit(UndoWhere::kStagedOld) | NameBit(UndoWhere::kStagedNew);
  if (!SameUpToCase(plan.OldNameOf(record), plan.NewNameOf(record))) {
    bits |= NameBit(UndoWhere::kHere);
  }
  return bits;
}

// Which of its names each file of several names is found under, which of
// its names in the staging directory go, and which names it needs are
// another entry's.
void ResolveLinkedFiles(UndoPlan& plan) {
  std::vector<Claim> claims = ClaimsOfLinkedFiles(plan);
  if (claims.empty()) return;
  SettleClaims(plan, claims);
  for (UndoCheck& check : plan.Checks) {
    if (check.Linked) check.Found = 0;
  }
  std::vector<std::uint8_t> lost(plan.Checks.size(), 0);
  for (const Claim& claim : claims) {
    (claim.Lost ? lost[claim.Check] : plan.Checks[claim.Check].Found) |=
        NameBit(claim.Where);
  }
  for (std::uint32_t c = 0; c < plan.Checks.size(); ++c) {
    UndoCheck& check = plan.Checks[c];
    if (!check.Linked) continue;
    const std::uint32_t index = check.Entry;
    UndoState& state = plan.Entries[index].State;
    if ((lost[c] & NameBit(UndoWhere::kInPlace)) != 0) state.OldTaken = true;
    if ((lost[c] & NameBit(UndoWhere::kStagedNew)) != 0) {
      state.StagingTaken = true;
    }
    if (check.Found == 0) {
      state.Where = UndoWhere::kMissing;
      continue;
    }
    state.Where = static_cast<UndoWhere>(std::countr_zero(check.Found));
    check.Extra =
        check.Found & ~NameBit(state.Where) & ExtraNameBits(plan, index);
  }
}

// ---------------------------------------------------------------------------
// Letter case

// A file whose old and new name differ in case alone, found under both:
// the directory folds, or the file has both names.
bool UnderEitherName(const UndoPlan& plan, std::uint32_t index) {
  const UndoState state = plan.Entries[index].State;
  if (!state.CaseOnly || !state.Checked) return false;
  const std::uint8_t here =
      NameBit(UndoWhere::kInPlace) | NameBit(UndoWhere::kHere);
  return (plan.CheckOf(index).Found & here) == here;
}

// Whether pass 1 frees the entry's new name here: it moves the file away,
// or removes that name as a second one of a file back under its old name.
bool FreesNewName(const UndoPlan& plan, std::uint32_t h) {
  const UndoState state = plan.Entries[h].State;
  return state.Where == UndoWhere::kHere ||
         (state.Checked &&
          (plan.CheckOf(h).Extra & NameBit(UndoWhere::kHere)) != 0);
}

bool HolderMovesAway(UndoPlan& plan, std::uint32_t i) {
  bool moves = false;
  const std::string_view old_name = plan.OldNameOf(plan.Entries[i]);
  ForEachNamed(plan, old_name, Kind::kNew, [&](std::uint32_t h) {
    if (FreesNewName(plan, h)) moves = true;
  });
  return moves;
}

// Whether letter case could change the plan: a file found under both of
// two names that differ in case alone, or an old name taken by a file
// that no entry's new name holds as the bytes stand.
bool CaseMatters(UndoPlan& plan) {
  for (std::uint32_t i = 0; i < plan.Entries.size(); ++i) {
    const UndoEntry& record = plan.Entries[i];
    if (UnderEitherName(plan, i)) return true;
    if (Movable(record.State) && record.State.OldTaken &&
        !HolderMovesAway(plan, i)) {
      return true;
    }
  }
  return false;
}

// Under which of its two names a file found under both is listed: the
// directory's listing tells the name the entry has, which a lookup in a
// folding directory does not.
void SettleCaseOnly(UndoPlan& plan, UndoDirectory& directory) {
  std::vector<std::uint32_t> either;
  for (std::uint32_t i = 0; i < plan.Entries.size(); ++i) {
    if (UnderEitherName(plan, i)) either.push_back(i);
  }
  if (either.empty()) return;
  std::vector<bool> listed_new(plan.Entries.size(), false);
  directory.List([&](std::string_view name) {
    ForEachNamed(plan, name, Kind::kNew, [&](std::uint32_t i) {
      if (plan.NewNameOf(plan.Entries[i]) == name) listed_new[i] = true;
    });
  });
  for (const std::uint32_t i : either) {
    if (listed_new[i]) plan.Entries[i].State.Where = UndoWhere::kHere;
  }
}

// Names are compared as the directory compares them, once it is known to
// matter; the question reads the directory, so it is asked only then.
void FoldWhereTheDirectoryFolds(UndoPlan& plan, UndoDirectory& directory) {
  if (!CaseMatters(plan)) return;
  if (!directory.Folds()) return;
  plan.Folds = true;
  BuildTables(plan);
  SettleCaseOnly(plan, directory);
}

// ---------------------------------------------------------------------------
// Names that stay taken

// A file whose old name is taken goes back only when what takes it is an
// entry's file that pass 1 moves away (the file itself, where the name
// differs in case alone). A file under its new name here goes into the
// staging directory under that name, which must be free. A file that stays
// under its new name here keeps that name taken in turn, so the blocks
// spread along chains of names.
void ResolveBlocked(UndoPlan& plan) {
  std::vector<std::uint32_t> blocked;
  for (std::uint32_t i = 0; i < plan.Entries.size(); ++i) {
    UndoState& state = plan.Entries[i].State;
    if (!Movable(state)) continue;
    if (!state.Blocked &&
        !(state.Where == UndoWhere::kHere && state.StagingTaken) &&
        !(state.OldTaken && !HolderMovesAway(plan, i))) {
      continue;
    }
    state.Blocked = true;
    if (state.Where == UndoWhere::kHere) blocked.push_back(i);
  }
  while (!blocked.empty()) {
    const std::uint32_t b = blocked.back();
    blocked.pop_back();
    const std::string_view new_name = plan.NewNameOf(plan.Entries[b]);
    ForEachNamed(plan, new_name, Kind::kOld, [&](std::uint32_t w) {
      UndoState& state = plan.Entries[w].State;
      if (!Movable(state) || state.Blocked) return;
      state.Blocked = true;
      if (state.Where == UndoWhere::kHere) blocked.push_back(w);
    });
  }
}

}  // namespace

const UndoCheck& UndoPlan::CheckOf(std::uint32_t index) const {
  return *std::lower_bound(
      Checks.begin(), Checks.end(), index,
      [](const UndoCheck& check, std::uint32_t i) { return check.Entry < i; });
}

bool IsHidden(std::string_view name) { return name.starts_with('.'); }

bool IsRunsEntry(const JournalEntry& entry, bool hidden_new_names) {
  return entry.Size > 0 && !IsHidden(View(entry.OldName)) &&
         (!IsHidden(View(entry.NewName)) || hidden_new_names);
}

void AddEntry(UndoPlan& plan, const JournalEntry& entry,
              const UndoNamesFound& found) {
  UndoEntry record;
  KeepNames(plan, record, entry);
  record.State = Locate(plan, static_cast<std::uint32_t>(plan.Entries.size()),
                        entry, found);
  plan.Entries.push_back(record);
}

bool NamesAreUnique(UndoPlan& plan) { return BuildTables(plan); }

void PlanUndo(UndoPlan& plan, UndoDirectory& directory) {
  ResolveLinkedFiles(plan);
  FoldWhereTheDirectoryFolds(plan, directory);
  ResolveBlocked(plan);
}

// A file whose old name nothing held when the plan was made goes straight
// back to it, one move, unless it has a second name whose fate the plan
// settles, or its two names differ in letter case alone (where one may be
// the other). A name taken since is refused by the move itself.
UndoStep StepOf(const UndoPlan& plan, std::uint32_t index) {
  const UndoEntry& record = plan.Entries[index];
  const UndoState state = record.State;
  if (state.Where == UndoWhere::kInPlace) return UndoStep::kNone;
  if (!WillMove(state)) return UndoStep::kLeft;
  if (state.Where != UndoWhere::kHere) return UndoStep::kFromStaged;
  const bool straight =
      !state.OldTaken && !(state.Checked && plan.CheckOf(index).Linked) &&
      !SameUpToCase(plan.OldNameOf(record), plan.NewNameOf(record));
  return straight ? UndoStep::kStraight : UndoStep::kStaged;
}
