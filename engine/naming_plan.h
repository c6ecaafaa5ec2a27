// NamingPlan: every listed file as the listing saw it, then, once the
// count is known, each file's index and new name, with what the journal
// holds of each file and what pass 1 moved. The run's journal, its pass 1
// and rescan, and the preview all take their names from one, so that they
// cannot disagree on a name.
#ifndef VELMOR_ENGINE_NAMING_PLAN_H_
#define VELMOR_ENGINE_NAMING_PLAN_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/append.h"
#include "engine/groups.h"
#include "engine/mtime_order.h"
#include "engine/naming_options.h"
#include "platform/find.h"
#include "platform/queries.h"
#include "platform/short_text.h"

// One file of a plan, as the plan gives it back.
struct PlannedFile {
  std::int32_t Index = 0;  // its place in number order, 1 for the first file
  ShortText OldName;       // the name it was listed under
  ShortText NewName;       // as the disk will store it (NewName)
  // The file as the listing saw it: what the journal records of it.
  FileKey Key;
  std::uint64_t Size = 0;
  std::uint32_t HostMode = 0;
  ModifiedTime Modified = 0;
  // The journal holds the file as Key tells it: pass 1 may move it, and
  // only while it is still that file.
  bool Journaled = false;
  bool Moved = false;     // pass 1 moved it
  bool ReadOnly = false;  // the scan found it read-only
  // Under --append: it keeps its name and number, so it is neither
  // released, journaled nor moved. Number is the number its new name
  // carries (its group's under --group), Appended how many files up to
  // this one are not kept.
  bool Kept = false;
  std::int32_t Number = 0;
  std::int32_t Appended = 0;
  // Where the plan holds the file, and the next: what NextFile reads from.
  std::size_t At = 0;
  std::size_t End = 0;
};

class NamingPlan {
 public:
  // Takes the next listed file, entry as the listing delivered it.
  void List(const FoundEntry& entry, bool read_only = false);

  // Gives every listed file its index, in the order naming asks for (by
  // default byte order, whatever order the files were listed in), and so its
  // new name in the directory named dir_name, which drops drop from a name's
  // end: the index's number or, under naming.Group, its group's (GroupFiles),
  // the width of every number from how many there are. After the last file is
  // listed.
  void Number(const ShortText& dir_name, TrailingDrop drop,
              NamingOptions naming = {});

  // Number under --append: the listed files that carry a number at the
  // width in use (in_use, counted over every entry of the directory) keep
  // their names, and the others get the numbers after the highest, in the
  // order naming asks for (under naming.Group one number for each group
  // the new files form among themselves); where the numbers need a wider width
  // and naming.Widen is given, every file is numbered at that width, the kept
  // ones by their own numbers. Gives back the decision: on a stop, or where no
  // entry carries a number (a plain run, numbered as by Number), the plan is as
  // Number leaves it. In place of Number.
  [[nodiscard]] AppendWidth NumberAppending(const ShortText& dir_name,
                                            TrailingDrop drop,
                                            const NumbersInUse& in_use,
                                            const NamingOptions& naming);

  // The journal holds file, read from this plan.
  void KeepJournaled(const PlannedFile& file);

  // Pass 1 has moved file, read from this plan.
  void KeepMoved(const PlannedFile& file);

  // Reads the file after file into it, in index order, which is number
  // order (after a PlannedFile{}, the first); false after the last.
  [[nodiscard]] bool NextFile(PlannedFile& file) const;

  // How many files are listed, and how many of them pass 1 has moved.
  std::int32_t Count() const { return count_; }
  std::int32_t MovedCount() const { return moved_count_; }
  // How many of them keep their names under --append.
  std::int32_t KeptCount() const { return kept_count_; }

 private:
  // Reads what is held at at of the file as it was listed into file, and
  // gives where the next file is held.
  std::size_t ReadListed(std::size_t at, PlannedFile& file) const;
  std::string_view NameAt(std::uint32_t at) const;
  ModifiedTime ModifiedAt(std::uint32_t at) const;
  void SortFiles(Order order);
  // order_ as every file is held, then in byte order (empty where that is
  // as held).
  void PlaceAsHeld();
  void PlaceInByteOrder();
  void NumberByGroups();
  Grouping GroupNewFiles(const NumbersInUse& in_use, std::int32_t new_files);

  ShortText dir_part_;  // cut once: the cut of a cut name is itself
  TrailingDrop drop_;
  // Under --append, the numbers in use, whether the kept files move, and
  // where the appended numbers start.
  std::optional<NumbersInUse> in_use_;
  bool widened_ = false;
  std::int32_t highest_ = 0;
  std::int32_t kept_count_ = 0;
  std::uint64_t device_ = 0;  // the first file's, which most share
  // Every listed file in the order listed, as: a byte of flags, the listed
  // name's length byte and characters, and what the listing saw of it (the
  // birth in eight bytes; in as few bytes as they need the inode, size,
  // mode, the modification's distance from the birth and, where it is not
  // the first file's, the device): about 20 bytes a file besides its name.
  // Each new name is made again as it is read: kept, it would take a third
  // as much again.
  std::string kept_;
  // Where each file is held, in index order: empty while that is the order
  // listed. 4 bytes a file, the cost of taking the listing in the order the
  // host lists it, which gives its memory back as the plan takes it.
  std::vector<std::uint32_t> order_;
  // Under --group, each file's group, in index order (under --append, each
  // new file's, in index order of the new files): 4 bytes a file.
  std::vector<GroupedFile> groups_;
  std::int32_t count_ = 0;
  std::int32_t numbers_ = 0;  // the numbers given: files, or groups
  std::int32_t moved_count_ = 0;
};

#endif  // VELMOR_ENGINE_NAMING_PLAN_H_
