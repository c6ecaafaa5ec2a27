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

// Room for a name of about 50 characters and what is kept of it is
// reserved at once for as many files as a run may list: a store that grows
// by copying would hold two copies of itself at its peak, and pages
// reserved but never written take no memory.
constexpr std::size_t kReservedPerFile = 80;
constexpr std::size_t kReservedFiles = 99999;

void AppendBirth(std::string& kept, std::uint64_t birth) {
  char bytes[sizeof birth];
  std::memcpy(bytes, &birth, sizeof birth);
  kept.append(bytes, sizeof birth);
}

std::uint64_t TakeBirth(const std::string& kept, std::size_t& at) {
  std::uint64_t birth = 0;
  std::memcpy(&birth, kept.data() + at, sizeof birth);
  at += sizeof birth;
  return birth;
}

void AppendNumber(std::string& kept, std::uint64_t number) {
  char bytes[kMostPackedBytes];
  kept.append(bytes,
              static_cast<std::size_t>(PutPacked(bytes, number) - bytes));
}

std::uint64_t TakeNumber(const std::string& kept, std::size_t& at) {
  std::uint64_t number = 0;
  const char* from = kept.data() + at;
  at += static_cast<std::size_t>(TakePacked(from, number) - from);
  return number;
}

}  // namespace

void NamingPlan::List(const FoundEntry& entry) {
  if (kept_.empty()) {
    kept_.reserve(kReservedFiles * kReservedPerFile);
    device_ = entry.Id.Device;
  }
  ++count_;
  const bool own_device = entry.Id.Device != device_;
  kept_ += static_cast<char>((entry.Name.Cut ? kListedCut : 0) |
                             (own_device ? kOwnDevice : 0));
  kept_ += static_cast<char>(entry.Name.Length);
  kept_.append(View(entry.Name));
  AppendBirth(kept_, entry.Birth);
  AppendNumber(kept_, entry.Id.Inode);
  AppendNumber(kept_, entry.ExactSize);
  AppendNumber(kept_, entry.HostMode);
  // A file is modified about when it is made, before or after.
  AppendNumber(kept_,
               SignFolded(static_cast<std::int64_t>(
                   static_cast<std::uint64_t>(entry.Modified) - entry.Birth)));
  if (own_device) AppendNumber(kept_, entry.Id.Device);
}

void NamingPlan::Number(const ShortText& dir_name, TrailingDrop drop,
                        NamingOptions naming) {
  if (naming.NumberOrder != Order::kBytes) SortFiles(naming.NumberOrder);
  numbers_ = count_;
  if (naming.Group) NumberByGroups();
  dir_part_ = CutDirName(dir_name, IndexWidthOf(numbers_));
  drop_ = drop;
}

std::string_view NamingPlan::NameAt(std::uint32_t at) const {
  return std::string_view(kept_).substr(
      at + 2, static_cast<unsigned char>(kept_[at + 1]));
}

// The names are distinct and both orders total: no two files tie, and the
// order of the listing does not matter. The times are read where the plan
// holds them, at each comparison: a copy of them would take as much memory
// again as the order itself, twice over. Names a camera numbers with
// leading zeros, and files copied in the order of their names, come in the
// chosen order already: one look tells, and spares the sort.
void NamingPlan::SortFiles(Order order) {
  order_.reserve(static_cast<std::size_t>(count_));
  PlannedFile file;
  for (std::size_t at = 0; at < kept_.size(); at = ReadListed(at, file)) {
    order_.push_back(static_cast<std::uint32_t>(at));
  }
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
  if (in_listed_order) {
    order_.reserve(static_cast<std::size_t>(count_));
    PlannedFile file;
    for (std::size_t at = 0; at < kept_.size(); at = ReadListed(at, file)) {
      order_.push_back(static_cast<std::uint32_t>(at));
    }
  }
  Grouping grouping =
      GroupFiles(static_cast<std::uint32_t>(count_),
                 [this](std::uint32_t i) { return NameAt(order_[i]); });
  groups_ = std::move(grouping.Files);
  numbers_ = grouping.Count;
  // Read in the order listed again, NextFile needs no places.
  if (in_listed_order) std::vector<std::uint32_t>().swap(order_);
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
  file.Birth = TakeBirth(kept_, at);
  file.Id.Inode = TakeNumber(kept_, at);
  file.Size = TakeNumber(kept_, at);
  file.HostMode = static_cast<std::uint32_t>(TakeNumber(kept_, at));
  file.Modified = static_cast<std::int64_t>(
      static_cast<std::uint64_t>(SignUnfolded(TakeNumber(kept_, at))) +
      file.Birth);
  file.Id.Device = (flags & kOwnDevice) != 0 ? TakeNumber(kept_, at) : device_;
  file.Journaled = (flags & kJournaled) != 0;
  file.Moved = (flags & kMoved) != 0;
  return at;
}

bool NamingPlan::NextFile(PlannedFile& file) const {
  if (file.Index >= count_) return false;
  const auto place = static_cast<std::size_t>(file.Index);
  const std::size_t at = order_.empty() ? file.End : order_[place];
  ++file.Index;
  file.At = at;
  file.End = ReadListed(at, file);
  if (groups_.empty()) {
    file.NewName = NewName(dir_part_, count_, file.Index, file.OldName, drop_);
  } else {
    file.NewName =
        NewNameKeeping(dir_part_, numbers_, groups_[place].Group(),
                       file.OldName, groups_[place].KeptDot(), drop_);
  }
  return true;
}
