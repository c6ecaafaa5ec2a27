// The naming plan, packed: each file's two names, its flags and the
// identity the journal holds, one after the other in one string.
#include "engine/naming_plan.h"

#include <cstring>

#include "engine/new_name.h"

namespace {

constexpr char kListedCut = 1;
constexpr char kNewCut = 2;
constexpr char kJournaled = 4;
constexpr char kMoved = 8;
constexpr std::size_t kIdentityBytes = 3 * sizeof(std::uint64_t);

// Room for two names of up to 20 characters and an identity is reserved
// at once: a store that grows by copying would hold two copies of itself
// at its peak, and pages reserved but never written take no memory.
constexpr std::size_t kReservedPerFile = 44 + kIdentityBytes;

void AppendText(std::string& kept, const ShortText& text) {
  kept += static_cast<char>(text.Length);
  kept.append(View(text));
}

void AppendWord(std::string& kept, std::uint64_t word) {
  char bytes[sizeof word];
  std::memcpy(bytes, &word, sizeof word);
  kept.append(bytes, sizeof word);
}

void TakeText(const std::string& kept, std::size_t& at, ShortText& text) {
  const auto length = static_cast<unsigned char>(kept[at]);
  Assign(text, std::string_view(kept).substr(at + 1, length));
  at += 1 + length;
}

std::uint64_t TakeWord(const std::string& kept, std::size_t& at) {
  std::uint64_t word = 0;
  std::memcpy(&word, kept.data() + at, sizeof word);
  at += sizeof word;
  return word;
}

}  // namespace

NamingPlan::NamingPlan(const ShortText& dir_name, std::int32_t total_count,
                       TrailingDrop drop)
    : dir_part_(CutDirName(dir_name, IndexWidthOf(total_count))),
      total_count_(total_count),
      drop_(drop) {}

PlannedFile NamingPlan::Add(const ShortText& listed_name) {
  if (kept_.empty()) {
    kept_.reserve(static_cast<std::size_t>(total_count_) * kReservedPerFile);
  }
  PlannedFile file;
  file.Index = ++count_;
  file.OldName = listed_name;
  file.NewName =
      NewName(dir_part_, total_count_, file.Index, listed_name, drop_);
  AppendText(kept_, file.OldName);
  AppendText(kept_, file.NewName);
  kept_ += static_cast<char>((file.OldName.Cut ? kListedCut : 0) |
                             (file.NewName.Cut ? kNewCut : 0));
  file.End = kept_.size();
  return file;
}

void NamingPlan::KeepJournaled(const FileId& id, std::uint64_t birth) {
  kept_.back() = static_cast<char>(kept_.back() | kJournaled);
  AppendWord(kept_, id.Device);
  AppendWord(kept_, id.Inode);
  AppendWord(kept_, birth);
}

void NamingPlan::KeepMoved(const PlannedFile& file) {
  const std::size_t flags_at =
      file.End - 1 - (file.Journaled ? kIdentityBytes : 0);
  kept_[flags_at] = static_cast<char>(kept_[flags_at] | kMoved);
  ++moved_count_;
}

bool NamingPlan::NextFile(PlannedFile& file) const {
  std::size_t at = file.End;
  if (at >= kept_.size()) return false;
  ++file.Index;
  TakeText(kept_, at, file.OldName);
  TakeText(kept_, at, file.NewName);
  const char flags = kept_[at++];
  file.OldName.Cut = (flags & kListedCut) != 0;
  file.NewName.Cut = (flags & kNewCut) != 0;
  file.Journaled = (flags & kJournaled) != 0;
  file.Moved = (flags & kMoved) != 0;
  file.Id = {};
  file.Birth = 0;
  if (file.Journaled) {
    file.Id.Device = TakeWord(kept_, at);
    file.Id.Inode = TakeWord(kept_, at);
    file.Birth = TakeWord(kept_, at);
  }
  file.End = at;
  return true;
}
