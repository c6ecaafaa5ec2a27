// StartPassOne and NextPassOneName: pass 1's reading of the list and the
// new name of each file, kept from the journal's reading for pass 1's.
#include "engine/pass_one.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/new_name.h"
#include "engine/run_state.h"
#include "platform/text_file.h"

namespace {

ListReader reader = nullptr;

// Every new name built this run, in index order, each as a length byte, a
// cut byte and its characters: about 15 bytes a file, where a ShortText
// would take 264.
std::string kept;
std::int32_t kept_count = 0;
std::size_t next_kept = 0;

bool ReadListFile(ShortText& name) {
  if (TextEof(Run.ListFile)) return false;
  TextReadLine(Run.ListFile, name);
  return true;
}

// Room for names of up to 30 characters is reserved at once: a name
// store that grows by copying would hold two copies of itself at its
// peak, and pages reserved but never written take no memory.
constexpr std::size_t kReservedPerName = 32;

void KeepNewName() {
  if (kept.empty()) {
    kept.reserve(static_cast<std::size_t>(Run.TotalCount) * kReservedPerName);
  }
  kept += static_cast<char>(Run.FileName.Length);
  kept += static_cast<char>(Run.FileName.Cut ? 1 : 0);
  kept.append(View(Run.FileName));
  ++kept_count;
}

void TakeKeptName() {
  const auto length = static_cast<unsigned char>(kept[next_kept]);
  Assign(Run.FileName, std::string_view(kept).substr(next_kept + 2, length));
  Run.FileName.Cut = kept[next_kept + 1] != 0;
  next_kept += 2 + length;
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

bool NextPassOneName() {
  if (Run.FileCount == Run.TotalCount || !reader(Run.FileName)) return false;
  JoinPath(Run.SourcePath, Run.CurDir, Run.FileName);
  ++Run.FileCount;
  if (Run.FileCount <= kept_count) {
    TakeKeptName();
  } else {
    BuildNewName();
    TakeStoredName();
    KeepNewName();
  }
  JoinPath(Run.TargetPath, Run.StagingPath, Run.FileName);
  return true;
}

bool PassOnePathsFit() { return !Run.SourcePath.Cut && !Run.TargetPath.Cut; }

std::string_view ListedName() {
  return View(Run.SourcePath)
      .substr(static_cast<std::size_t>(Run.CurDir.Length) + 1);
}

void ForgetPassOneNames() {
  std::string().swap(kept);
  kept_count = 0;
  next_kept = 0;
}
