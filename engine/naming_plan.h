// NamingPlan: every listed file's new name, built once a run, with what the
// journal holds of each file and what pass 1 moved. The run's journal, its
// pass 1 and rescan, and the preview all take their names from one, so that
// they cannot disagree on a name.
#ifndef VELMOR_ENGINE_NAMING_PLAN_H_
#define VELMOR_ENGINE_NAMING_PLAN_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/find.h"
#include "platform/queries.h"
#include "platform/short_text.h"

// One file of a plan, as the plan gives it back.
struct PlannedFile {
  std::int32_t Index = 0;  // its running index, 1 for the first file
  ShortText OldName;       // the name it was listed under
  ShortText NewName;       // as the disk will store it (NewName)
  // The journal holds the file as Id and Birth tell it: pass 1 may move
  // it, and only while it is still that file.
  bool Journaled = false;
  FileId Id;
  std::uint64_t Birth = 0;
  bool Moved = false;  // pass 1 moved it
  // Where the plan holds the next file: what NextFile reads from.
  std::size_t End = 0;
};

class NamingPlan {
 public:
  NamingPlan() = default;
  // The plan of a run over total_count listed files of the directory named
  // dir_name, which drops drop from a name's end.
  NamingPlan(const ShortText& dir_name, std::int32_t total_count,
             TrailingDrop drop);

  // Plans the next listed file, listed_name: its index is Count() + 1.
  PlannedFile Add(const ShortText& listed_name);

  // The journal holds the file Add planned last as id and birth tell it.
  void KeepJournaled(const FileId& id, std::uint64_t birth);

  // Pass 1 has moved file, read from this plan.
  void KeepMoved(const PlannedFile& file);

  // Reads the file after file into it, in index order (after a
  // PlannedFile{}, the first); false after the last.
  bool NextFile(PlannedFile& file) const;

  // How many files are planned, and how many of them pass 1 has moved.
  std::int32_t Count() const { return count_; }
  std::int32_t MovedCount() const { return moved_count_; }

 private:
  ShortText dir_part_;  // cut once: the cut of a cut name is itself
  std::int32_t total_count_ = 0;
  TrailingDrop drop_;
  // Every planned file in index order, as: the listed name's length byte
  // and characters, the new name's length byte and characters, a byte of
  // flags and, for a file the journal holds, its identity: about 40 bytes
  // a file (60 a journaled one), where two ShortTexts would take 528.
  std::string kept_;
  std::int32_t count_ = 0;
  std::int32_t moved_count_ = 0;
};

#endif  // VELMOR_ENGINE_NAMING_PLAN_H_
