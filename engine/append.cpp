// The numbers in use, read from the end of each name.
#include "engine/append.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "engine/new_name.h"

namespace {

constexpr int kWidthMax = 5;
constexpr std::int32_t kNumberMax = 99999;

// The smallest count of files whose numbers have width digits.
std::int32_t CountOfWidth(int width) {
  std::int32_t count = 1;
  for (int digits = 1; digits < width; ++digits) count *= 10;
  return count;
}

// The number base carries: prefix, "_" and width digits, 0 for none.
std::int32_t NumberOfBase(std::string_view base, std::string_view prefix,
                          int width, NamesEqual equal) {
  const auto digits = static_cast<std::size_t>(width);
  if (base.size() < digits + 1) return 0;
  const std::size_t underscore = base.size() - digits - 1;
  if (base[underscore] != '_') return 0;
  std::int32_t number = 0;
  for (const char digit : base.substr(underscore + 1)) {
    if (digit < '0' || digit > '9') return 0;
    number = number * 10 + (digit - '0');
  }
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
  return NumberOfBase(name, prefix, width, equal);
}

struct InUse {
  std::array<ShortText, kWidthMax + 1> Prefixes;  // by width, 1 to 5
  std::array<std::int32_t, kWidthMax + 1> Counts{};
  std::array<std::int32_t, kWidthMax + 1> Highest{};
};

// Every entry's number at every width, counted, and the highest of each.
void CountNumbers(const ShortText& dir_name,
                  const std::vector<std::string_view>& entries,
                  NamesEqual equal, InUse& in_use) {
  for (int width = 1; width <= kWidthMax; ++width) {
    in_use.Prefixes[static_cast<std::size_t>(width)] =
        CutDirName(dir_name, width);
  }
  for (const std::string_view entry : entries) {
    for (int width = 1; width <= kWidthMax; ++width) {
      const auto at = static_cast<std::size_t>(width);
      const std::int32_t number =
          NumberCarriedWith(entry, View(in_use.Prefixes[at]), width, equal);
      if (number == 0) continue;
      ++in_use.Counts[at];
      in_use.Highest[at] = std::max(in_use.Highest[at], number);
    }
  }
}

// The width with the most numbered entries, the wider of a tie; 0 for
// none.
int WidthInUse(const InUse& in_use) {
  int chosen = 0;
  for (int width = 1; width <= kWidthMax; ++width) {
    const std::int32_t count = in_use.Counts[static_cast<std::size_t>(width)];
    if (count > 0 &&
        (chosen == 0 ||
         count >= in_use.Counts[static_cast<std::size_t>(chosen)])) {
      chosen = width;
    }
  }
  return chosen;
}

// The width a number needs: its decimal digits.
int DigitsOf(std::int32_t number) { return IndexWidthOf(number); }

}  // namespace

std::int32_t NumberCarried(std::string_view name, const ShortText& dir_name,
                           int width, NamesEqual equal) {
  return NumberCarriedWith(name, View(CutDirName(dir_name, width)), width,
                           equal);
}

AppendPlan PlanAppend(const ShortText& dir_name,
                      const std::vector<std::string_view>& entries,
                      const std::vector<std::string_view>& listed,
                      NamesEqual equal, bool widen) {
  InUse in_use;
  CountNumbers(dir_name, entries, equal, in_use);
  AppendPlan plan;
  const int width = WidthInUse(in_use);
  if (width == 0) return plan;
  const ShortText& prefix = in_use.Prefixes[static_cast<std::size_t>(width)];
  plan.Width = width;
  plan.Files.resize(listed.size());
  std::int32_t next = in_use.Highest[static_cast<std::size_t>(width)];
  for (std::size_t i = 0; i < listed.size(); ++i) {
    AppendedFile& file = plan.Files[i];
    file.Number = NumberCarriedWith(listed[i], View(prefix), width, equal);
    file.Kept = file.Number > 0;
    // Past the largest number the count only grows: it names the stop.
    if (!file.Kept) file.Number = next = std::min(next, kNumberMax) + 1;
  }
  if (next > kNumberMax) {
    plan.Stop = AppendStop::kNumberWouldPass99999;
  } else if (DigitsOf(next) > width && !widen) {
    plan.Stop = AppendStop::kWidthWouldGrow;
  } else if (DigitsOf(next) > width) {
    plan.Width = DigitsOf(next);
    for (AppendedFile& file : plan.Files) file.Kept = false;
  }
  return plan;
}

ShortText AppendedName(const ShortText& dir_name, const AppendPlan& plan,
                       std::int32_t number, const ShortText& listed_name,
                       TrailingDrop drop) {
  return NewName(dir_name, CountOfWidth(plan.Width), number, listed_name, drop);
}
