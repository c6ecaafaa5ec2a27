// Numbers that stay: the rule of a run that numbers only the files that
// carry no number yet, after the highest number in use.
#ifndef VELMOR_ENGINE_APPEND_H_
#define VELMOR_ENGINE_APPEND_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/queries.h"
#include "platform/short_text.h"

// Whether two names are one as the directory compares them: exactly, or
// up to letter case on a directory that folds it (a fact of the host,
// which the caller supplies).
using NamesEqual = bool (*)(std::string_view a, std::string_view b);

// The number name carries at width (1 to 5) in the directory named
// dir_name, 0 for none: name is the directory's prefix for that width
// (CutDirName), as equal compares names, "_", width ASCII digits of a
// value of 1 or more, then nothing (as a FAT driver may store it) or "."
// and an extension without a dot.
std::int32_t NumberCarried(std::string_view name, const ShortText& dir_name,
                           int width, NamesEqual equal);

// The comparison of names a directory makes that folds as folding says.
NamesEqual NamesEqualIn(CaseFolding folding);

// The numbers entries carry at every width, counted one entry at a time,
// so that a directory of 99,999 names need not be held.
class NumbersInUse {
 public:
  NumbersInUse(const ShortText& dir_name, NamesEqual equal);

  // Counts the numbers entry carries.
  void Count(std::string_view entry);

  // The width at which the most entries carry a number; of two with as
  // many, the wider; 0 where none carries one.
  int Width() const { return width_; }
  // The highest number at Width().
  std::int32_t Highest() const;
  // The number name carries at Width(), 0 for none.
  std::int32_t Carried(std::string_view name) const;
  // How many entries carry a number at width, and the number name carries
  // there.
  std::int32_t CountAt(int width) const { return counts_[width]; }
  std::int32_t CarriedAt(std::string_view name, int width) const;
  // Whether other counted as many numbered entries at every width. Of two
  // counts of one directory, one by an exact and one by a folding
  // comparison, the numbers are then the same ones, whichever way the
  // directory compares names.
  bool CountsAlike(const NumbersInUse& other) const;

 private:
  static constexpr int kWidthMax = 5;
  NamesEqual equal_;
  ShortText prefixes_[kWidthMax + 1];  // by width, 1 to 5
  std::int32_t counts_[kWidthMax + 1] = {};
  std::int32_t highest_[kWidthMax + 1] = {};
  int width_ = 0;
};

enum class AppendStop {
  kNone,
  kWidthWouldGrow,        // past 9, 99, 999 or 9999, without --widen
  kNumberWouldPass99999,  // with --widen too
  // --widen would write numbers at a width at which an entry that does not
  // move (no listed file) already carries one: it might stand in the way.
  kNumberedAtNewWidth
};

// What an --append run does with the numbers in use and new_files listed
// files that carry none: the width the numbers get (0: a plain run), the
// stop, and whether every kept file is renumbered at that wider width.
struct AppendWidth {
  int Width = 0;
  AppendStop Stop = AppendStop::kNone;
  bool Widened = false;
};
AppendWidth DecideAppend(const NumbersInUse& in_use, std::int32_t new_files,
                         bool widen);

// The stop of a widened decision once the listed files carrying a number
// at its width are counted (listed_at_width): kNumberedAtNewWidth where
// other entries carry one there too.
void CheckWidened(const NumbersInUse& in_use, std::int32_t listed_at_width,
                  AppendWidth& decided);

// The smallest count of files whose numbers have width digits: what
// NewName is given to number at that width.
std::int32_t CountOfWidth(int width);

struct AppendedFile {
  std::int32_t Number = 0;
  bool Kept = false;  // it keeps its name: not moved, not journaled
};

struct AppendPlan {
  // The width the numbers have (the width in use, or the wider one that
  // --widen writes); 0 where no entry carries a number: a plain run.
  int Width = 0;
  AppendStop Stop = AppendStop::kNone;
  std::vector<AppendedFile> Files;  // in the order of the listed names
};

// The plan of an --append run (with widen, --append --widen) in the
// directory named dir_name, over its entries of every kind (files, empty
// ones, directories, links, hidden names; the listed files among them)
// and the listed files in the chosen order:
// - The width in use is the width at which the most entries carry a
//   number; of two with as many, the wider.
// - The listed files numbered at that width keep their names; the others
//   get the numbers after the highest one at that width, in their order.
//   Holes are never filled, and the width never shrinks.
// - Where a number would pass 99999, or, without widen, have more digits
//   than the width, the plan is a stop and nothing may change. With widen,
//   every kept file is given its number at the new width, the width of the
//   last number, and moves with the others.
AppendPlan PlanAppend(const ShortText& dir_name,
                      const std::vector<std::string_view>& entries,
                      const std::vector<std::string_view>& listed,
                      NamesEqual equal, bool widen);

// The new name of listed_name, numbered number at the plan's width, as the
// disk drop stores it (NewName).
ShortText AppendedName(const ShortText& dir_name, const AppendPlan& plan,
                       std::int32_t number, const ShortText& listed_name,
                       TrailingDrop drop);

#endif  // VELMOR_ENGINE_APPEND_H_
