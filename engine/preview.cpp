// The preview plays both passes on names alone. Every rule it follows is
// the run's own, called where the run keeps it: the set-up's stops, which
// entries the scan lists, the new names, which staged entries pass 2 takes
// and where it stops, the order of a listing. What it adds is a model of
// the two directories, what they hold and what the passes would have moved,
// so that the file system is asked only about names the model does not
// know (in a directory that folds letter case, not about their case
// variants either; where the model holds every entry, only about names the
// file system may compare by rules of its own), and its answer is matched
// to the model by identity.
#include "engine/preview.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/append.h"
#include "engine/finish.h"
#include "engine/journal.h"
#include "engine/naming_plan.h"
#include "engine/new_name.h"
#include "engine/passes.h"
#include "engine/report.h"
#include "engine/run_state.h"
#include "engine/scan.h"
#include "engine/set_up.h"
#include "platform/console.h"
#include "platform/find.h"
#include "platform/queries.h"
#include "screens/screens.h"

namespace {

// A file the scan listed, with what the preview foresees for it.
struct ForeseenFile {
  std::string OldName;
  std::string NewName;
  bool ReadOnly = false;  // the run releases it
  Fate Result = Fate::kRenamed;
  Holder TakenBy = Holder::kNone;
  bool Kept = false;  // under --append: it keeps its name and is not moved
  // What the scan's enumeration delivered for the file.
  std::uint32_t Attributes = 0;
  std::int32_t Size = 0;
  FileId Id;
  std::int64_t Modified = 0;
};

// An entry of a modelled directory. Own is the 1-based index of this run's
// file, 0 for what was there before the run; Placed marks what a pass has
// moved there, Gone what a pass has moved away.
// Stated is false for an entry known by its name alone, until a pass asks
// what it is.
struct Present {
  FoundEntry Entry;
  int Own = 0;
  bool Placed = false;
  bool Gone = false;
  bool Stated = true;
};

struct ByListing {
  bool operator()(const std::string& a, const std::string& b) const {
    return ListedBefore(a, b);
  }
};

using Entry = std::pair<const std::string, Present>;

struct ById {
  std::size_t operator()(const FileId& id) const {
    return std::hash<std::uint64_t>()(id.Inode ^ (id.Device << 32));
  }
};

// The entries by name in listing order, and, kept in step by Put, by
// identity and (where the directory folds) by folded name, so that each
// question is a lookup, not a walk through the directory.
struct Model {
  Model() = default;
  // The indexes point into Entries: a model moves, never copies.
  Model(Model&&) = default;
  Model& operator=(Model&&) = default;
  Model(const Model&) = delete;

  ShortText Path;
  std::map<std::string, Present, ByListing> Entries;
  CaseFolding Folding = CaseFolding::kExact;
  // Every entry the directory held is in Entries, of every kind: what the
  // model does not know is not there.
  bool Complete = false;
  std::unordered_map<FileId, std::vector<Entry*>, ById> Identities;
  std::unordered_map<std::string, std::vector<Entry*>> Variants;
};

// Sets what stands under name in the model.
Present& Put(Model& model, const std::string& name, const Present& present) {
  const auto [it, added] = model.Entries.try_emplace(name, present);
  Entry* entry = &*it;
  if (added) {
    if (model.Folding == CaseFolding::kFolds) {
      model.Variants[FoldedName(name)].push_back(entry);
    }
  } else {
    if (it->second.Stated) {
      std::vector<Entry*>& same = model.Identities[it->second.Entry.Key.Id];
      same.erase(std::find(same.begin(), same.end(), entry));
    }
    it->second = present;
  }
  if (present.Stated) model.Identities[present.Entry.Key.Id].push_back(entry);
  return it->second;
}

// Asks the file system what an entry known by name alone is; one that is
// gone meanwhile holds no name.
void State(Model& model, Entry& entry) {
  if (entry.second.Stated) return;
  ShortText path;
  JoinPath(path, model.Path, MakeText(entry.first));
  Present present = entry.second;
  present.Stated = true;
  present.Gone = present.Gone || DosQueryEntry(path, present.Entry) != NO_ERROR;
  Put(model, entry.first, present);
}

// The entries of group in listing order.
std::vector<Entry*> InListingOrder(const std::vector<Entry*>& group) {
  std::vector<Entry*> listed = group;
  std::sort(listed.begin(), listed.end(), [](const Entry* a, const Entry* b) {
    return ListedBefore(a->first, b->first);
  });
  return listed;
}

struct Leftover {
  std::string Name;
  Fate Result;
  Holder TakenBy;
};

// What the preview tells, as the passes played on the model leave it.
struct Told {
  // In the listing's order, and from pass 1 on in number order.
  std::vector<ForeseenFile> Files;
  std::vector<Leftover> Leftovers;
  // Entries of every kind the staging directory would hold after pass 2:
  // while there are any, it stays.
  std::int32_t Staying = 0;
};

// Every entry the enumeration delivers with selector; what it never
// delivers (links, fifos) is asked for by name when a pass meets it, unless
// the directory holds no more entries than were delivered.
Model Inventory(const ShortText& dir, std::uint32_t selector) {
  Model model;
  model.Path = dir;
  // A directory that cannot be probed is taken to compare names exactly.
  (void)DosQueryCaseFolding(dir, model.Folding);
  ShortText pattern = dir;
  Append(pattern, "\\*.*");
  FoundEntry entry;
  for (APIRET rc = DosFindFirst(pattern, selector, entry); rc == NO_ERROR;
       rc = DosFindNext(entry)) {
    const std::string name(View(entry.Name));
    if (name != "." && name != "..") Put(model, name, {entry, 0, false, false});
  }
  std::int32_t count = 0;
  model.Complete = DosQueryEntryCount(dir, count) == NO_ERROR &&
                   static_cast<std::size_t>(count) == model.Entries.size();
  return model;
}

// The current directory from one reading of its names: the files the scan
// listed as it delivered them, every other entry by its name alone, asked
// about only when a pass meets its name. Looking every entry up once more,
// as an enumeration does, would cost a walk of the directory for each on
// a file system that finds a name by walking it.
Model InventoryHere(const std::vector<ForeseenFile>& listed) {
  Model model;
  model.Path = Run.CurDir;
  // A directory that cannot be probed is taken to compare names exactly.
  (void)DosQueryCaseFolding(model.Path, model.Folding);
  std::vector<std::string> names;
  model.Complete = DosQueryEntryNames(model.Path, names) == NO_ERROR;
  for (const std::string& name : names) {
    Present unknown;
    unknown.Stated = false;
    Put(model, name, unknown);
  }
  for (const ForeseenFile& file : listed) {
    Present present;
    present.Entry.Attributes = file.Attributes;
    present.Entry.Size = file.Size;
    present.Entry.Key.Id = file.Id;
    Assign(present.Entry.Name, file.OldName);
    Put(model, file.OldName, present);
  }
  return model;
}

bool FitsAsPath(const ShortText& dir, const std::string& name) {
  return FitsAsPath(dir, MakeText(name));
}

Holder KindOf(Model& model, Entry& entry) {
  State(model, entry);
  return entry.second.Gone ? Holder::kNone : KindOf(entry.second.Entry);
}

// The entry of the model the file system answered with, asked for name:
// by identity; of several links of one file, the one whose name is name up
// to case.
Entry* Answered(Model& model, const std::string& name,
                const FoundEntry& answer) {
  for (auto& entry : model.Entries) State(model, entry);
  const auto same = model.Identities.find(answer.Key.Id);
  if (same == model.Identities.end()) return nullptr;
  const std::string folded = FoldedName(name);
  Entry* found = nullptr;
  for (Entry* entry : InListingOrder(same->second)) {
    if (found == nullptr || FoldedName(entry->first) == folded) found = entry;
  }
  return found;
}

// In a folding directory, the entry of the model whose name is name up to
// case; one that is still there before one a pass moved away.
Entry* Variant(const Model& model, const std::string& name) {
  const auto variants = model.Variants.find(FoldedName(name));
  if (variants == model.Variants.end()) return nullptr;
  Entry* found = nullptr;
  for (Entry* entry : InListingOrder(variants->second)) {
    if (found == nullptr || !entry->second.Gone) found = entry;
  }
  return found;
}

// What carries name in the modelled directory. The model answers for its
// own names and, where the directory folds, for their case variants: a
// file system in user space numbers each variant of a name anew, and the
// kernel would keep the answer about a variant of a file the run then moves
// away, telling the run for a while that the name is still taken. Where
// the model holds every entry, a name it does not know is free, unless the
// file system may compare it by rules of its own; other names are asked of
// the file system (in a large directory on a file system in user space
// each such question walks the directory) and the answer matched to the
// model by identity. A variant of an entry that stays is asked about only
// to confirm that the file system folds those two names.
Holder HolderOf(Model& model, const std::string& name) {
  const auto it = model.Entries.find(name);
  if (it != model.Entries.end()) return KindOf(model, *it);
  Entry* variant =
      model.Folding == CaseFolding::kFolds ? Variant(model, name) : nullptr;
  if (variant != nullptr && (variant->second.Gone || variant->second.Placed)) {
    return KindOf(model, *variant);
  }
  if (variant == nullptr && model.Complete && NameComparesAlike(name)) {
    return Holder::kNone;
  }
  ShortText path;
  JoinPath(path, model.Path, MakeText(name));
  FoundEntry answer;
  if (DosQueryEntry(path, answer) != NO_ERROR) return Holder::kNone;
  Entry* present = variant != nullptr ? variant : Answered(model, name, answer);
  return present != nullptr ? KindOf(model, *present) : KindOf(answer);
}

// Takes name out of the model, with what it is known by.
void Drop(Model& model, const std::string& name) {
  const auto it = model.Entries.find(name);
  if (it == model.Entries.end()) return;
  Entry* entry = &*it;
  const auto erase_from = [entry](std::vector<Entry*>& group) {
    group.erase(std::remove(group.begin(), group.end(), entry), group.end());
  };
  if (it->second.Stated) erase_from(model.Identities[it->second.Entry.Key.Id]);
  if (model.Folding == CaseFolding::kFolds) {
    erase_from(model.Variants[FoldedName(name)]);
  }
  model.Entries.erase(it);
}

bool MovesAway(const FinishedFile& file) {
  return file.Found == Finishing::kFromHere &&
         (file.How != Finishing::kNotFinished ||
          file.Why == Unfinished::kTakenHere);
}

bool ComesHere(const FinishedFile& file) {
  return (file.Found == Finishing::kFromHere ||
          file.Found == Finishing::kFromStaging) &&
         file.How != Finishing::kNotFinished;
}

// The scan's list as the run's scan finds it once the interrupted run is
// finished: its files under their new names, in the listing's order.
void ListAfterFinishing(const std::vector<FinishedFile>& finishing,
                        std::vector<ForeseenFile>& listed) {
  const auto read_only = [](std::uint32_t attributes) {
    return (attributes & FILE_READONLY) != 0 ? 1 : 0;
  };
  std::unordered_set<std::string> moved_away;
  for (const FinishedFile& file : finishing) {
    if (MovesAway(file)) moved_away.insert(file.OldName);
  }
  std::erase_if(listed, [&](const ForeseenFile& one) {
    if (moved_away.count(one.OldName) == 0) return false;
    Run.ReadOnlyCount -= read_only(one.Attributes);
    return true;
  });
  for (const FinishedFile& file : finishing) {
    if (!ComesHere(file)) continue;
    Run.ReadOnlyCount += read_only(file.Attributes);
    listed.push_back({file.NewName, "", read_only(file.Attributes) != 0,
                      Fate::kRenamed, Holder::kNone, false, file.Attributes,
                      file.Size, file.Id, file.Modified});
  }
  std::sort(listed.begin(), listed.end(),
            [](const ForeseenFile& a, const ForeseenFile& b) {
              return ListedBefore(a.OldName, b.OldName);
            });
  Run.TotalCount = static_cast<std::int32_t>(listed.size());
  Run.IndexWidth = IndexWidthOf(Run.TotalCount);
}

// The two models as the finishing leaves them: the old names it moves away
// are gone here; what comes back is out of the staging directory, what it
// moves on but cannot bring back is in it.
void ModelFinishing(const std::vector<FinishedFile>& finishing, Model& here,
                    Model& staged, std::int32_t& staying) {
  for (const FinishedFile& file : finishing) {
    Present present;
    present.Entry.Attributes = file.Attributes;
    present.Entry.Size = file.Size;
    present.Entry.Key.Id = file.Id;
    if (MovesAway(file)) {
      Present gone = present;
      Assign(gone.Entry.Name, file.OldName);
      gone.Gone = true;
      Put(here, file.OldName, gone);
    }
    if (ComesHere(file) && file.Found == Finishing::kFromStaging) {
      Drop(staged, file.NewName);
      --staying;
    }
    if (MovesAway(file) && !ComesHere(file)) {
      Assign(present.Entry.Name, file.NewName);
      Put(staged, file.NewName, present);
      ++staying;
    }
  }
}

// The file listed as name, of files in the listing's order.
ForeseenFile& ListedAs(std::vector<ForeseenFile>& files,
                       std::string_view name) {
  return *std::lower_bound(
      files.begin(), files.end(), name,
      [](const ForeseenFile& file, std::string_view wanted) {
        return ListedBefore(file.OldName, wanted);
      });
}

// The run's plan of the scan's list, numbered as the run numbers it; under
// --append, by the numbers every entry here carries once an interrupted run
// is finished (here, as the finishing leaves it), and what keeps its name
// is marked so and not released. False, with the stop shown, where the run
// would stop on the numbers.
bool PlanAsTheRun(NamingPlan& plan, std::vector<ForeseenFile>& files,
                  const Model& here) {
  FoundEntry listed;
  for (const ForeseenFile& file : files) {
    Assign(listed.Name, file.OldName);
    listed.Modified = file.Modified;
    plan.List(listed);
  }
  plan.Number(Run.DirName, Run.Drop, Run.Options);
  if (!Run.Options.Append) return true;
  if (!here.Complete) {
    ShowStop(Stop::kCurrentDirectory);
    return false;
  }
  NumbersInUse in_use(Run.DirName, NamesEqualIn(here.Folding));
  for (const auto& [name, present] : here.Entries) {
    if (!present.Gone) in_use.Count(name);
  }
  const AppendWidth decided =
      plan.NumberAppending(Run.DirName, Run.Drop, in_use, Run.Options);
  if (decided.Stop != AppendStop::kNone) {
    ShowStop(StopOf(decided.Stop));
    return false;
  }
  Run.KeptCount = plan.KeptCount();
  PlannedFile planned;
  while (plan.NextFile(planned)) {
    if (!planned.Kept) continue;
    ForeseenFile& file = ListedAs(files, View(planned.OldName));
    file.Kept = true;
    if (file.ReadOnly) --Run.ReadOnlyCount;
    file.ReadOnly = false;
  }
  return true;
}

// Pass 1 over the scan's list, with the names and the order the run's plan
// gives; told.Files is then in that order.
void PlayPassOne(const NamingPlan& plan, Model& here, Model& staged,
                 Told& told) {
  Run.MovedCount = 0;
  std::vector<ForeseenFile> numbered;
  numbered.reserve(told.Files.size());
  PlannedFile planned;
  while (plan.NextFile(planned)) {
    numbered.push_back(ListedAs(told.Files, View(planned.OldName)));
    ForeseenFile& file = numbered.back();
    file.NewName = View(planned.NewName);
    if (file.Kept) continue;
    if (!FitsPassOne(planned)) {
      file.Result = Fate::kKeepsNameTooLong;
    } else if (HolderOf(staged, file.NewName) != Holder::kNone) {
      file.Result = Fate::kKeepsNameTaken;
    } else {
      Present& source = here.Entries[file.OldName];
      Present moved = {source.Entry, planned.Index, true, false};
      Assign(moved.Entry.Name, file.NewName);
      Put(staged, file.NewName, moved);
      source.Gone = true;
      ++told.Staying;
      ++Run.MovedCount;
    }
  }
  told.Files = std::move(numbered);
}

void PlayPassTwo(Model& here, const Model& staged, Told& told) {
  Run.FileCount = 0;
  bool ended = false;
  for (const auto& [name, present] : staged.Entries) {
    Fate fate = Fate::kRenamed;
    Holder holder = Holder::kNone;
    if (!IsRelisted(present.Entry)) {
      fate = Fate::kStaysNotAFile;
    } else if (ended) {
      fate = Fate::kStaysAfterStop;
    } else {
      ++Run.FileCount;
      holder = HolderOf(here, name);
      if (!FitsAsPath(Run.CurDir, name) || !FitsAsPath(Run.StagingPath, name)) {
        fate = Fate::kStaysTooLong;
      } else if (holder != Holder::kNone) {
        fate = Fate::kStaysTaken;
      } else {
        Put(here, name, present).Placed = true;
        --told.Staying;
      }
      ended = MoveBackDone();
    }
    if (present.Own > 0) {
      ForeseenFile& file =
          told.Files[static_cast<std::size_t>(present.Own - 1)];
      file.Result = fate;
      file.TakenBy = holder;
    } else {
      told.Leftovers.push_back({name, fate, holder});
    }
  }
}

// How many moves pass 2 makes before it stops (MoveBackDone).
std::int32_t MovesBack() {
  return Run.Options.Append ? Run.MovedCount : Run.TotalCount;
}

void ShowPreview(const Told& told) {
  std::size_t width = 0;
  for (const ForeseenFile& file : told.Files) {
    if (!file.Kept) width = std::max(width, EscapedWidth(file.OldName));
  }
  width = std::min<std::size_t>(width, 40);
  for (const ForeseenFile& file : told.Files) {
    if (!file.Kept) ShowPreviewMove(file.OldName, file.NewName, width);
  }
  ShowPreviewSummary(Run.TotalCount - Run.KeptCount, Run.ReadOnlyCount);
  if (Run.Options.Append) ShowPreviewKept(Run.KeptCount);
  // The release reaches a file by its path here, where that fits.
  for (const ForeseenFile& file : told.Files) {
    if (file.ReadOnly && FitsAsPath(Run.CurDir, file.OldName)) {
      ShowPreviewRelease(file.OldName);
    }
  }
  for (const ForeseenFile& file : told.Files) {
    if (file.Result == Fate::kRenamed) continue;
    ShowPreviewFate(file.OldName, file.NewName, file.Result, file.TakenBy,
                    MovesBack());
  }
  for (const Leftover& leftover : told.Leftovers) {
    ShowPreviewLeftover(leftover.Name, leftover.Result, leftover.TakenBy,
                        MovesBack());
  }
  if (told.Staying > 0) ShowPreviewRemain();
}

// The records of --json: each file in number order, then the leftovers.
void ReportPreview(const Told& told) {
  std::int32_t number = 0;
  for (const ForeseenFile& file : told.Files) {
    ReportForeseen(++number, file.OldName, file.NewName, file.Result);
  }
  for (const Leftover& leftover : told.Leftovers) {
    ReportLeftover(leftover.Name, leftover.Result);
  }
  ReportReadOnly(Run.ReadOnlyCount);
}

}  // namespace

void PreviewRename(const NamingOptions& options) {
  Run.Options = options;
  SetUpNames(StagingPaths::kBuilt);
  if (Run.Stopped) return;
  ForeseeSetUp();
  if (Run.Stopped) return;
  const std::vector<FinishedFile> finishing = ForeseeFinishing();
  Told told;
  ScanEntries([&told](const FoundEntry& entry, bool read_only) {
    told.Files.push_back({std::string(View(entry.Name)), "", read_only,
                          Fate::kRenamed, Holder::kNone, false,
                          entry.Attributes, entry.Size, entry.Key.Id,
                          entry.Modified});
  });
  if (!finishing.empty()) ListAfterFinishing(finishing, told.Files);
  if (Run.TotalCount > kMaxFiles) {
    ShowTooManyFiles();
    return;
  }
  // Whatever could hold a name, hidden entries too.
  Model here = InventoryHere(told.Files);
  Model staged;
  staged.Path = Run.StagingPath;
  staged.Complete = true;  // made by the run: it holds what pass 1 moves
  if (StagingIsUsable()) {
    staged = Inventory(Run.StagingPath, kStagingSelector);
    // Uncounted, it is foreseen to keep nothing: the run asks again.
    (void)DosQueryEntryCount(Run.StagingPath, told.Staying);
  }
  ModelFinishing(finishing, here, staged, told.Staying);
  NamingPlan plan;
  if (!PlanAsTheRun(plan, told.Files, here)) return;
  if (Run.TotalCount > Run.KeptCount && !JournalCanBeWritten()) {
    ShowStop(Stop::kJournalNotWritten);
    return;
  }
  PlayPassOne(plan, here, staged, told);
  PlayPassTwo(here, staged, told);
  if (Reporting()) {
    ReportPreview(told);
  } else {
    ShowPreview(told);
  }
  if (const int runs = UndoableRuns(); runs > 0) ShowUndoableRuns(runs);
}
