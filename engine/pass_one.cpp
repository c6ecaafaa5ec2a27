// StartPassOne and NextPassOneName: pass 1's reading of the list and the
// new name of each file, kept from the journal's reading for pass 1's, with
// what the journal holds of each file.
#include "engine/pass_one.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/new_name.h"
#include "engine/run_state.h"
#include "platform/text_file.h"

namespace {

ListReader reader = nullptr;

// Every listed name and the new name built for it this run, in index
// order, each file as: the listed name's length byte and characters, the
// new name's length byte and characters, a byte of flags and, for a file
// the journal holds, its identity (kIdentityBytes): about 40 bytes a file
// (60 a journaled one), where two ShortTexts would take 528.
std::string kept;
std::int32_t kept_count = 0;
std::size_t next_kept = 0;
std::int32_t moved_count = 0;

constexpr char kListedCut = 1;
constexpr char kNewCut = 2;
constexpr char kJournaled = 4;
constexpr char kMoved = 8;
constexpr std::size_t kIdentityBytes = 3 * sizeof(std::uint64_t);

// The file of the last NextPassOneName: its listed name, where its flags
// are kept, and what the journal holds of it.
ShortText listed_name;
std::size_t flags_at = 0;
bool journaled = false;
FileId journaled_id;
std::uint64_t journaled_birth = 0;

bool ReadListFile(ShortText& name) {
  if (TextEof(Run.ListFile)) return false;
  TextReadLine(Run.ListFile, name);
  return true;
}

// Room for two names of up to 20 characters and an identity is reserved
// at once: a name store that grows by copying would hold two copies of
// itself at its peak, and pages reserved but never written take no memory.
constexpr std::size_t kReservedPerFile = 44 + kIdentityBytes;

void KeepNames() {
  if (kept.empty()) {
    kept.reserve(static_cast<std::size_t>(Run.TotalCount) * kReservedPerFile);
  }
  kept += static_cast<char>(listed_name.Length);
  kept.append(View(listed_name));
  kept += static_cast<char>(Run.FileName.Length);
  kept.append(View(Run.FileName));
  kept += static_cast<char>((listed_name.Cut ? kListedCut : 0) |
                            (Run.FileName.Cut ? kNewCut : 0));
  ++kept_count;
}

void AppendWord(std::uint64_t word) {
  char bytes[sizeof word];
  std::memcpy(bytes, &word, sizeof word);
  kept.append(bytes, sizeof word);
}

std::uint64_t TakeWord() {
  std::uint64_t word = 0;
  std::memcpy(&word, kept.data() + next_kept, sizeof word);
  next_kept += sizeof word;
  return word;
}

void TakeText(ShortText& text) {
  const auto length = static_cast<unsigned char>(kept[next_kept]);
  Assign(text, std::string_view(kept).substr(next_kept + 1, length));
  next_kept += 1 + length;
}

void TakeKeptNames() {
  TakeText(listed_name);
  TakeText(Run.FileName);
  flags_at = next_kept;
  const char flags = kept[next_kept++];
  listed_name.Cut = (flags & kListedCut) != 0;
  Run.FileName.Cut = (flags & kNewCut) != 0;
  journaled = (flags & kJournaled) != 0;
  if (!journaled) return;
  journaled_id.Device = TakeWord();
  journaled_id.Inode = TakeWord();
  journaled_birth = TakeWord();
}

}  // namespace

APIRET StartPassOne() {
  StartPassOneFrom(ReadListFile);
  return TextReset(Run.ListFile);
}

void StartPassOneFrom(ListReader read) {
  reader = read;
  next_kept = 0;
  Run.FileCount = 0;
}

void StartPassOneFromJournal() { StartPassOneFrom(nullptr); }

bool NextPassOneName() {
  if (Run.FileCount == Run.TotalCount) return false;
  journaled = false;
  if (Run.FileCount < kept_count) {
    TakeKeptNames();
  } else if (reader == nullptr || !reader(listed_name)) {
    return false;
  }
  JoinPath(Run.SourcePath, Run.CurDir, listed_name);
  ++Run.FileCount;
  if (Run.FileCount > kept_count) {
    Run.FileName = listed_name;
    BuildNewName();
    TakeStoredName();
    KeepNames();
  }
  JoinPath(Run.TargetPath, Run.StagingPath, Run.FileName);
  return true;
}

bool PassOnePathsFit() { return !Run.SourcePath.Cut && !Run.TargetPath.Cut; }

std::string_view ListedName() { return View(listed_name); }

void KeepJournaled(const FileId& id, std::uint64_t birth) {
  kept.back() = static_cast<char>(kept.back() | kJournaled);
  AppendWord(id.Device);
  AppendWord(id.Inode);
  AppendWord(birth);
}

bool IsJournaledFile(const FileIdentity& identity) {
  return journaled && identity.Regular && identity.Size > 0 &&
         identity.Id == journaled_id && identity.Birth == journaled_birth;
}

bool PassOneJournaled() { return journaled; }

void KeepMoved() {
  kept[flags_at] = static_cast<char>(kept[flags_at] | kMoved);
  ++moved_count;
}

std::int32_t MovedCount() { return moved_count; }

bool NextMovedName() {
  while (next_kept < kept.size()) {
    TakeKeptNames();
    if ((kept[flags_at] & kMoved) != 0) return true;
  }
  return false;
}

void ForgetPassOneNames() {
  std::string().swap(kept);
  kept_count = 0;
  next_kept = 0;
  moved_count = 0;
  journaled = false;
}
