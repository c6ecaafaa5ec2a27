// The numbers in use, read from the end of each name.
#include "engine/append.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "engine/new_name.h"

namespace {

// The largest value of five digits. DecideAppend stops at a last number of 100000, which would
// need a sixth.
constexpr std::int32_t kNumberMax = 99999;

// The number base carries: prefix, "_" and width digits, 0 for none.
std::int32_t NumberOfBase(std::string_view base, std::string_view prefix,
                          int width, NamesEqual equal) {
  // With width 3, "trip_007" has 8 characters, so the underscore must stand at 4; the digits after
  // it give 7 and "trip" is left to compare with prefix.
  const auto digits = static_cast<std::size_t>(width);
  // Keeps the unsigned subtraction below from wrapping on a base too short to hold "_" and its
  // digits.
  if (base.size() < digits + 1) return 0;
  const std::size_t underscore = base.size() - digits - 1;
  if (base[underscore] != '_') return 0;
  std::int32_t number = 0;
  for (const char digit : base.substr(underscore + 1)) {
    if (digit < '0' || digit > '9') return 0;
    number = number * 10 + (digit - '0');
  }
  // All zeros count as no number, since 0 is the answer for none. The names are compared last, so
  // a folding comparison runs only for a base that ends in a number.
  if (number == 0 || !equal(base.substr(0, underscore), prefix)) return 0;
  return number;
}

std::int32_t NumberCarriedWith(std::string_view name, std::string_view prefix,
                               int width, NamesEqual equal) {
  const std::size_t last_dot = name.rfind('.');
  if (last_dot != std::string_view::npos) {
    const std::int32_t number =
        NumberOfBase(name.substr(0, last_dot), prefix, width, equal);
    if (number > 0) return number;
  }
  // The whole name is tried too, for a name without an extension and for a dot that belongs to the
  // prefix: "v1.2_07" cut at its last dot leaves "v1", but matches whole where prefix is "v1.2".
  return NumberOfBase(name, prefix, width, equal);
}

bool NamesExactlyEqual(std::string_view a, std::string_view b) {
  return a == b;
}

bool NamesFoldedEqual(std::string_view a, std::string_view b) {
  return FoldedName(a) == FoldedName(b);
}

// The width a number needs: its decimal digits.
int DigitsOf(std::int32_t number) { return IndexWidthOf(number); }

}  // namespace

std::int32_t CountOfWidth(int width) {
  std::int32_t count = 1;
  // Width 1 skips the loop and gives 1; width 3 multiplies twice and gives 100.
  for (int digits = 1; digits < width; ++digits) count *= 10;
  return count;
}

std::int32_t NumberCarried(std::string_view name, const ShortText& dir_name,
                           int width, NamesEqual equal) {
  return NumberCarriedWith(name, View(CutDirName(dir_name, width)), width,
                           equal);
}

NamesEqual NamesEqualIn(CaseFolding folding) {
  return folding == CaseFolding::kFolds ? NamesFoldedEqual : NamesExactlyEqual;
}

NumbersInUse::NumbersInUse(const ShortText& dir_name, NamesEqual equal)
    : equal_(equal) {
  for (int width = 1; width <= kWidthMax; ++width) {
    prefixes_[width] = CutDirName(dir_name, width);
  }
}

void NumbersInUse::Count(std::string_view entry) {
  for (int width = 1; width <= kWidthMax; ++width) {
    const std::int32_t number =
        NumberCarriedWith(entry, View(prefixes_[width]), width, equal_);
    if (number == 0) continue;
    ++counts_[width];
    highest_[width] = std::max(highest_[width], number);
    // Only this width's count has just grown, so comparing it with the leader's is enough. With
    // two entries at width 2, a second one at width 3 ties and takes the lead; a third at width 2
    // takes it back.
    if (width_ == 0 || counts_[width] > counts_[width_] ||
        (counts_[width] == counts_[width_] && width > width_)) {
      width_ = width;
    }
  }
}

// With nothing counted width_ is 0, and slot 0, which Count never fills, gives 0.
std::int32_t NumbersInUse::Highest() const { return highest_[width_]; }

std::int32_t NumbersInUse::Carried(std::string_view name) const {
  return width_ == 0 ? 0 : CarriedAt(name, width_);
}

std::int32_t NumbersInUse::CarriedAt(std::string_view name, int width) const {
  return NumberCarriedWith(name, View(prefixes_[width]), width, equal_);
}

bool NumbersInUse::CountsAlike(const NumbersInUse& other) const {
  return std::equal(std::begin(counts_), std::end(counts_),
                    std::begin(other.counts_));
}

AppendWidth DecideAppend(const NumbersInUse& in_use, std::int32_t new_files,
                         bool widen) {
  AppendWidth decided;
  decided.Width = in_use.Width();
  if (decided.Width == 0) return decided;
  // At width 2 with 98 the highest, one new file ends at 99 and fits; two end at 100, which stops
  // the run or, with widen, makes the width 3.
  const std::int32_t last = in_use.Highest() + new_files;
  // Tested before the width, so that widen cannot get past this limit.
  if (last > kNumberMax) {
    decided.Stop = AppendStop::kNumberWouldPass99999;
  } else if (DigitsOf(last) > decided.Width && !widen) {
    decided.Stop = AppendStop::kWidthWouldGrow;
  } else if (DigitsOf(last) > decided.Width) {
    decided.Width = DigitsOf(last);
    decided.Widened = true;
  }
  return decided;
}

void CheckWidened(const NumbersInUse& in_use, std::int32_t listed_at_width,
                  AppendWidth& decided) {
  // The listed files are among the entries counted, so any surplus belongs to entries that stay
  // put: three counted and two listed at the new width is a stop.
  if (decided.Widened && in_use.CountAt(decided.Width) > listed_at_width) {
    decided.Stop = AppendStop::kNumberedAtNewWidth;
  }
}

AppendPlan PlanAppend(const ShortText& dir_name,
                      const std::vector<std::string_view>& entries,
                      const std::vector<std::string_view>& listed,
                      NamesEqual equal, bool widen) {
  NumbersInUse in_use(dir_name, equal);
  // Every entry is counted before a number is given out, because both the leading width and its
  // highest number can change up to the last one.
  for (const std::string_view entry : entries) in_use.Count(entry);
  AppendPlan plan;
  // Files stays empty here even when files are listed, so a caller must look at Width before
  // indexing it.
  if (in_use.Width() == 0) return plan;
  plan.Files.resize(listed.size());
  std::int32_t new_files = 0;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    AppendedFile& file = plan.Files[i];
    file.Number = in_use.Carried(listed[i]);
    file.Kept = file.Number > 0;
    // After a highest number of 7, the first file without a number gets 8 and the next 9. These
    // are filled in even when the plan turns out to be a stop.
    if (!file.Kept) file.Number = in_use.Highest() + ++new_files;
  }
  AppendWidth decided = DecideAppend(in_use, new_files, widen);
  if (decided.Widened) {
    std::int32_t listed_at_width = 0;
    for (const std::string_view name : listed) {
      if (in_use.CarriedAt(name, decided.Width) > 0) ++listed_at_width;
    }
    CheckWidened(in_use, listed_at_width, decided);
  }
  plan.Width = decided.Width;
  plan.Stop = decided.Stop;
  if (decided.Widened && decided.Stop == AppendStop::kNone) {
    // The numbers stay but the names change, as from "trip_07" to "trip_007", so these files have
    // to move as well.
    for (AppendedFile& file : plan.Files) file.Kept = false;
  }
  return plan;
}

ShortText AppendedName(const ShortText& dir_name, const AppendPlan& plan,
                       std::int32_t number, const ShortText& listed_name,
                       TrailingDrop drop) {
  // The width goes in as a file count, 100 for width 3, so it does not depend on how many files
  // this run lists.
  return NewName(dir_name, CountOfWidth(plan.Width), number, listed_name, drop);
}
