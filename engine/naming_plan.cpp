// The naming plan, packed: each listed file's flags, name and what the
// listing saw of it, one after the other in one string.
#include "engine/naming_plan.h"

#include <cstring>

#include "engine/new_name.h"

namespace {

constexpr char kListedCut = 1;
constexpr char kOwnDevice = 2;
constexpr char kJournaled = 4;
constexpr char kMoved = 8;

// Room for a name of up to 24 characters and what is kept of it is
// reserved at once for as many files as a run may list: a store that grows
// by copying would hold two copies of itself at its peak, and pages
// reserved but never written take no memory.
constexpr std::size_t kReservedPerFile = 1 + 25 + 4 * 8 + 2;
constexpr std::size_t kReservedFiles = 99999;

template <typename Word>
void AppendWord(std::string& kept, Word word) {
  char bytes[sizeof word];
  std::memcpy(bytes, &word, sizeof word);
  kept.append(bytes, sizeof word);
}

template <typename Word>
Word TakeWord(const std::string& kept, std::size_t& at) {
  Word word = 0;
  std::memcpy(&word, kept.data() + at, sizeof word);
  at += sizeof word;
  return word;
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
  AppendWord(kept_, entry.Id.Inode);
  AppendWord(kept_, entry.Birth);
  AppendWord(kept_, entry.Modified);
  AppendWord(kept_, entry.ExactSize);
  AppendWord(kept_, static_cast<std::uint16_t>(entry.HostMode));
  if (own_device) AppendWord(kept_, entry.Id.Device);
}

void NamingPlan::Number(const ShortText& dir_name, TrailingDrop drop) {
  dir_part_ = CutDirName(dir_name, IndexWidthOf(count_));
  drop_ = drop;
}

void NamingPlan::KeepJournaled(const PlannedFile& file) {
  kept_[file.End] = static_cast<char>(kept_[file.End] | kJournaled);
}

void NamingPlan::KeepMoved(const PlannedFile& file) {
  kept_[file.End] = static_cast<char>(kept_[file.End] | kMoved);
  ++moved_count_;
}

bool NamingPlan::NextFile(PlannedFile& file) const {
  std::size_t at = file.Index == 0 ? 0 : file.End;
  if (file.Index != 0) {
    // Past the file read last: its flags, name and what is kept of it.
    const char flags = kept_[at];
    at += 2 + static_cast<unsigned char>(kept_[at + 1]) + 4 * 8 + 2 +
          ((flags & kOwnDevice) != 0 ? 8 : 0);
  }
  if (at >= kept_.size()) return false;
  ++file.Index;
  file.End = at;
  const char flags = kept_[at++];
  const auto length = static_cast<unsigned char>(kept_[at++]);
  Assign(file.OldName, std::string_view(kept_).substr(at, length));
  file.OldName.Cut = (flags & kListedCut) != 0;
  at += length;
  file.Id.Inode = TakeWord<std::uint64_t>(kept_, at);
  file.Birth = TakeWord<std::uint64_t>(kept_, at);
  file.Modified = TakeWord<std::int64_t>(kept_, at);
  file.Size = TakeWord<std::uint64_t>(kept_, at);
  file.HostMode = TakeWord<std::uint16_t>(kept_, at);
  file.Id.Device =
      (flags & kOwnDevice) != 0 ? TakeWord<std::uint64_t>(kept_, at) : device_;
  file.Journaled = (flags & kJournaled) != 0;
  file.Moved = (flags & kMoved) != 0;
  file.NewName = NewName(dir_part_, count_, file.Index, file.OldName, drop_);
  return true;
}
