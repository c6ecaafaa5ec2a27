// The naming plan, packed: each listed file's flags, name and what the
// listing saw of it, one after the other in one string.
#include "engine/naming_plan.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/natural_order.h"
#include "engine/new_name.h"
#include "platform/packed_number.h"

namespace {

constexpr char kListedCut = 1;
constexpr char kOwnDevice = 2;
constexpr char kJournaled = 4;
constexpr char kMoved = 8;
constexpr char kReadOnly = 16;

// Room for a name of about 50 characters and what is kept of it is
// reserved for as many files as a run may list once the first 64 KiB are
// full: a store that grows by copying would hold two copies of itself at
// its peak, and pages reserved but never written take no memory. The
// first room, taken from the heap, spares a small directory (a walk plans
// many) the mapping and unmapping of the whole.
constexpr std::size_t kReservedPerFile = 80;
constexpr std::size_t kReservedFiles = 99999;
constexpr std::size_t kFirstReserved = 64 * 1024;

std::uint64_t TakeBirth(const std::string& kept, std::size_t& at) {
  std::uint64_t birth = 0;
  std::memcpy(&birth, kept.data() + at, sizeof birth);
  at += sizeof birth;
  return birth;
}

std::uint64_t TakeNumber(const std::string& kept, std::size_t& at) {
  std::uint64_t number = 0;
  const char* from = kept.data() + at;
  at += static_cast<std::size_t>(TakePacked(from, number) - from);
  return number;
}

}  // namespace

void NamingPlan::List(const FoundEntry& entry, bool read_only) {
  if (kept_.empty()) {
    kept_.reserve(kFirstReserved);
    device_ = entry.Key.Id.Device;
  }
  ++count_;
  const bool own_device = entry.Key.Id.Device != device_;
  // The record is put together aside and appended at once.
  char
      record[2 + kShortTextMax + sizeof entry.Key.Birth + 5 * kMostPackedBytes];
  char* end = record;
  *end++ = static_cast<char>((entry.Name.Cut ? kListedCut : 0) |
                             (own_device ? kOwnDevice : 0) |
                             (read_only ? kReadOnly : 0));
  *end++ = static_cast<char>(entry.Name.Length);
  std::memcpy(end, entry.Name.Chars,
              static_cast<std::size_t>(entry.Name.Length));
  end += entry.Name.Length;
  std::memcpy(end, &entry.Key.Birth, sizeof entry.Key.Birth);
  end = PutPacked(end + sizeof entry.Key.Birth, entry.Key.Id.Inode);
  end = PutPacked(end, entry.ExactSize);
  end = PutPacked(end, entry.HostMode);
  // A file is modified about when it is made, before or after.
  end = PutPacked(
      end, SignFolded(static_cast<std::int64_t>(
               static_cast<std::uint64_t>(entry.Modified) - entry.Key.Birth)));
  if (own_device) end = PutPacked(end, entry.Key.Id.Device);
  const auto length = static_cast<std::size_t>(end - record);
  if (kept_.size() + length > kept_.capacity() &&
      kept_.capacity() < kReservedFiles * kReservedPerFile) {
    kept_.reserve(kReservedFiles * kReservedPerFile);
  }
  kept_.append(record, length);
}

void NamingPlan::Number(const ShortText& dir_name, TrailingDrop drop,
                        NamingOptions naming) {
  // Numbered again (as NumberAppending does), the plan starts from the
  // order listed.
  std::vector<std::uint32_t>().swap(order_);
  std::vector<GroupedFile>().swap(groups_);
  SortFiles(naming.NumberOrder);
  numbers_ = count_;
  if (naming.Group) NumberByGroups();
  dir_part_ = CutDirName(dir_name, IndexWidthOf(numbers_));
  drop_ = drop;
}

AppendWidth NamingPlan::NumberAppending(const ShortText& dir_name,
                                        TrailingDrop drop,
                                        const NumbersInUse& in_use,
                                        const NamingOptions& naming) {
  NamingOptions ordered;
  ordered.NumberOrder = naming.NumberOrder;
  Number(dir_name, drop, ordered);
  const bool widen = naming.Widen;
  std::int32_t new_files = 0;
  PlannedFile file;
  while (NextFile(file)) {
    if (in_use.Carried(View(file.OldName)) == 0) ++new_files;
  }
  Grouping new_groups;
  if (naming.Group) new_groups = GroupNewFiles(in_use, new_files);
  AppendWidth decided =
      DecideAppend(in_use, naming.Group ? new_groups.Count : new_files, widen);
  if (decided.Widened) {
    std::int32_t listed_at_width = 0;
    for (file = {}; NextFile(file);) {
      if (in_use.CarriedAt(View(file.OldName), decided.Width) > 0) {
        ++listed_at_width;
      }
    }
    CheckWidened(in_use, listed_at_width, decided);
  }
  if (decided.Width == 0 && naming.Group) Number(dir_name, drop, naming);
  if (decided.Width == 0 || decided.Stop != AppendStop::kNone) return decided;
  dir_part_ = CutDirName(dir_name, decided.Width);
  numbers_ = CountOfWidth(decided.Width);
  in_use_ = in_use;
  groups_ = std::move(new_groups.Files);
  widened_ = decided.Widened;
  highest_ = in_use.Highest();
  kept_count_ = widened_ ? 0 : count_ - new_files;
  return decided;
}

std::string_view NamingPlan::NameAt(std::uint32_t at) const {
  return std::string_view(kept_).substr(
      at + 2, static_cast<unsigned char>(kept_[at + 1]));
}

// The names are distinct and every order total: no two files tie. The
// files are put in byte order first, which the listing, taken as the host
// lists it, is not (hashed; tmpfs lists newest first, the reverse); the
// other orders start from it. The times are read where the plan holds
// them, at each comparison: a copy of them would take as much memory again
// as the order itself, twice over. Names a camera numbers with leading
// zeros, and files copied in the order of their names, come in the chosen
// order already: one look tells, and spares the sort.
void NamingPlan::SortFiles(Order order) {
  PlaceInByteOrder();
  if (order == Order::kBytes) return;
  if (order_.empty()) PlaceAsHeld();
  const auto sort = [this](const auto& before) {
    if (!std::is_sorted(order_.begin(), order_.end(), before)) {
      std::sort(order_.begin(), order_.end(), before);
    }
  };
  if (order == Order::kNatural) {
    sort([this](std::uint32_t a, std::uint32_t b) {
      return NaturalLess(NameAt(a), NameAt(b));
    });
  } else {
    sort([this](std::uint32_t a, std::uint32_t b) {
      return OlderFirst(ModifiedAt(a), NameAt(a), ModifiedAt(b), NameAt(b));
    });
  }
}

void NamingPlan::PlaceAsHeld() {
  order_.reserve(static_cast<std::size_t>(count_));
  PlannedFile file;
  for (std::size_t at = 0; at < kept_.size(); at = ReadListed(at, file)) {
    order_.push_back(static_cast<std::uint32_t>(at));
  }
}

// Held in byte order already (the preview's listing), the plan is read as
// it is held, with no places.
void NamingPlan::PlaceInByteOrder() {
  PlaceAsHeld();
  const auto bytes = [this](std::uint32_t a, std::uint32_t b) {
    return ListedBefore(NameAt(a), NameAt(b));
  };
  const auto reverse_bytes = [&bytes](std::uint32_t a, std::uint32_t b) {
    return bytes(b, a);
  };
  if (std::is_sorted(order_.begin(), order_.end(), bytes)) {
    std::vector<std::uint32_t>().swap(order_);
  } else if (std::is_sorted(order_.begin(), order_.end(), reverse_bytes)) {
    std::reverse(order_.begin(), order_.end());
  } else {
    std::sort(order_.begin(), order_.end(), bytes);
  }
}

ModifiedTime NamingPlan::ModifiedAt(std::uint32_t at) const {
  std::size_t from = at + 2 + static_cast<unsigned char>(kept_[at + 1]);
  const std::uint64_t birth = TakeBirth(kept_, from);
  for (int skipped = 0; skipped < 3; ++skipped) TakeNumber(kept_, from);
  return static_cast<ModifiedTime>(
      static_cast<std::uint64_t>(SignUnfolded(TakeNumber(kept_, from))) +
      birth);
}

// Groups are found over the names in index order, so that each is numbered
// at the place of its first file; each name is read where the plan holds
// it, through where each file is held.
void NamingPlan::NumberByGroups() {
  const bool in_listed_order = order_.empty();
  if (in_listed_order) PlaceAsHeld();
  Grouping grouping =
      GroupFiles(static_cast<std::uint32_t>(count_),
                 [this](std::uint32_t i) { return NameAt(order_[i]); });
  groups_ = std::move(grouping.Files);
  numbers_ = grouping.Count;
  // Read in the order listed again, NextFile needs no places.
  if (in_listed_order) std::vector<std::uint32_t>().swap(order_);
}

// The new files are grouped among themselves, in index order: a kept file
// is known by its number alone, so a new companion of one cannot be told by
// its name. Each new file's group comes in index order of the new files.
Grouping NamingPlan::GroupNewFiles(const NumbersInUse& in_use,
                                   std::int32_t new_files) {
  std::vector<std::uint32_t> new_at;
  new_at.reserve(static_cast<std::size_t>(new_files));
  PlannedFile file;
  while (NextFile(file)) {
    if (in_use.Carried(View(file.OldName)) == 0) {
      new_at.push_back(static_cast<std::uint32_t>(file.At));
    }
  }
  return GroupFiles(
      static_cast<std::uint32_t>(new_files),
      [this, &new_at](std::uint32_t i) { return NameAt(new_at[i]); });
}

void NamingPlan::KeepJournaled(const PlannedFile& file) {
  kept_[file.At] = static_cast<char>(kept_[file.At] | kJournaled);
}

void NamingPlan::KeepMoved(const PlannedFile& file) {
  kept_[file.At] = static_cast<char>(kept_[file.At] | kMoved);
  ++moved_count_;
}

std::size_t NamingPlan::ReadListed(std::size_t at, PlannedFile& file) const {
  const char flags = kept_[at++];
  const auto length = static_cast<unsigned char>(kept_[at++]);
  Assign(file.OldName, std::string_view(kept_).substr(at, length));
  file.OldName.Cut = (flags & kListedCut) != 0;
  at += length;
  file.Key.Birth = TakeBirth(kept_, at);
  file.Key.Id.Inode = TakeNumber(kept_, at);
  file.Size = TakeNumber(kept_, at);
  file.HostMode = static_cast<std::uint32_t>(TakeNumber(kept_, at));
  file.Modified = static_cast<std::int64_t>(
      static_cast<std::uint64_t>(SignUnfolded(TakeNumber(kept_, at))) +
      file.Key.Birth);
  file.Key.Id.Device =
      (flags & kOwnDevice) != 0 ? TakeNumber(kept_, at) : device_;
  file.Journaled = (flags & kJournaled) != 0;
  file.Moved = (flags & kMoved) != 0;
  file.ReadOnly = (flags & kReadOnly) != 0;
  return at;
}

bool NamingPlan::NextFile(PlannedFile& file) const {
  if (file.Index >= count_) return false;
  const auto place = static_cast<std::size_t>(file.Index);
  const std::size_t at = order_.empty() ? file.End : order_[place];
  ++file.Index;
  file.At = at;
  file.End = ReadListed(at, file);
  // Under --group, the file's group, where it has one: every file's, or
  // under --append each new file's, in the order of the new files.
  const GroupedFile* grouped =
      groups_.empty() || in_use_ ? nullptr : &groups_[place];
  file.Number = grouped != nullptr ? grouped->Group() : file.Index;
  if (in_use_) {
    const std::int32_t carried = in_use_->Carried(View(file.OldName));
    file.Kept = carried > 0 && !widened_;
    if (carried == 0) ++file.Appended;
    grouped = carried > 0 || groups_.empty()
                  ? nullptr
                  : &groups_[static_cast<std::size_t>(file.Appended - 1)];
    file.Number = carried > 0
                      ? carried
                      : highest_ + (grouped != nullptr ? grouped->Group()
                                                       : file.Appended);
  }
  if (file.Kept) {
    file.NewName = file.OldName;
  } else if (grouped == nullptr) {
    file.NewName =
        NewName(dir_part_, numbers_, file.Number, file.OldName, drop_);
  } else {
    file.NewName = NewNameKeeping(dir_part_, numbers_, file.Number,
                                  file.OldName, grouped->KeptDot(), drop_);
  }
  return true;
}
