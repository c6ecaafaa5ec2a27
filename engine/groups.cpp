// Groups found by two sorts of places, by name and by key, each spared
// where the names come so already; each file's key length is kept where
// its group goes until the groups are numbered: nothing is allocated per
// name.
#include "engine/groups.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace {

using Place = std::uint32_t;  // of a file in the chosen order

// The names in byte order, for the owners' look-ups: the chosen order
// itself where the names come so.
class ByName {
 public:
  ByName(std::uint32_t count, const NameOf& name_of)
      : count_(count), name_of_(name_of) {
    bool sorted = true;
    for (Place i = 1; i < count && sorted; ++i) {
      sorted = name_of(i - 1) < name_of(i);
    }
    if (sorted) return;
    places_.resize(count);
    for (Place i = 0; i < count; ++i) places_[i] = i;
    std::sort(places_.begin(), places_.end(),
              [&](Place a, Place b) { return name_of(a) < name_of(b); });
  }

  bool Holds(std::string_view name) const {
    std::size_t low = 0;
    std::size_t high = count_;
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (NameAt(middle) < name) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low < count_ && NameAt(low) == name;
  }

 private:
  std::string_view NameAt(std::size_t rank) const {
    return name_of_(places_.empty() ? static_cast<Place>(rank) : places_[rank]);
  }

  std::uint32_t count_;
  const NameOf& name_of_;
  std::vector<Place> places_;  // by name; empty: the chosen order is so
};

// The position of the dot that begins name's extension, npos without one.
std::size_t ExtensionDot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) {
    return std::string_view::npos;
  }
  return dot;
}

int DotOrNone(std::size_t dot) {
  return dot == std::string_view::npos ? -1 : static_cast<int>(dot);
}

// name's kept dot, with the length of its key where its group goes.
GroupedFile KeyOf(std::string_view name, const ByName& by_name) {
  for (std::size_t dot = name.find('.'); dot != std::string_view::npos;
       dot = name.find('.', dot + 1)) {
    const std::string_view owner = name.substr(0, dot);
    const std::size_t owner_dot = ExtensionDot(owner);
    if (owner_dot != std::string_view::npos && by_name.Holds(owner)) {
      return {static_cast<std::int32_t>(owner_dot), DotOrNone(owner_dot)};
    }
  }
  const std::size_t extension_dot = ExtensionDot(name);
  return {static_cast<std::int32_t>(extension_dot == std::string_view::npos
                                        ? name.size()
                                        : extension_dot),
          DotOrNone(name.rfind('.'))};
}

// The files in the order of their keys, each key's first file first: the
// chosen order itself, with no index, where it is so already (the keys of
// names in byte order mostly are).
class ByKey {
 public:
  template <typename Before>
  ByKey(std::uint32_t count, const Before& before) : count_(count) {
    bool sorted = true;
    for (Place i = 1; i < count && sorted; ++i) sorted = !before(i, i - 1);
    if (sorted) return;
    places_.resize(count);
    for (Place i = 0; i < count; ++i) places_[i] = i;
    std::sort(places_.begin(), places_.end(), before);
  }

  std::size_t Count() const { return count_; }
  Place operator[](std::size_t rank) const {
    return places_.empty() ? static_cast<Place>(rank) : places_[rank];
  }

 private:
  std::uint32_t count_;
  std::vector<Place> places_;  // empty: the chosen order is so
};

// Calls each_key(from, to) for every run of one key in by_key, once the
// run's end is known.
template <typename Key, typename EachKey>
void ForEachKey(const ByKey& by_key, const Key& key, const EachKey& each_key) {
  for (std::size_t from = 0, to = 0; from < by_key.Count(); from = to) {
    to = from + 1;
    while (to < by_key.Count() && key(by_key[to]) == key(by_key[from])) ++to;
    each_key(from, to);
  }
}

constexpr std::size_t kWordBits = 64;

}  // namespace

Grouping GroupFiles(std::uint32_t count, const NameOf& name_of) {
  Grouping grouping;
  std::vector<GroupedFile>& files = grouping.Files;
  files.resize(count);
  {
    const ByName by_name(count, name_of);
    for (Place i = 0; i < count; ++i) files[i] = KeyOf(name_of(i), by_name);
  }
  // Until it is numbered, a file's group is the length of its key.
  const auto key = [&](Place file) {
    return name_of(file).substr(0,
                                static_cast<std::size_t>(files[file].Group()));
  };
  // Files of one key side by side, each key's first file first.
  const ByKey by_key(count, [&](Place a, Place b) {
    const int order = key(a).compare(key(b));
    return order != 0 ? order < 0 : a < b;
  });
  // A group is numbered at the place of its first file: by how many groups
  // start there or before.
  std::vector<std::uint64_t> starts((count + kWordBits - 1) / kWordBits);
  ForEachKey(by_key, key, [&](std::size_t from, std::size_t) {
    starts[by_key[from] / kWordBits] |= std::uint64_t{1}
                                        << (by_key[from] % kWordBits);
  });
  std::vector<std::int32_t> started_before(starts.size());
  for (std::size_t word = 0; word < starts.size(); ++word) {
    started_before[word] = grouping.Count;
    grouping.Count += std::popcount(starts[word]);
  }
  ForEachKey(by_key, key, [&](std::size_t from, std::size_t to) {
    const Place first = by_key[from];
    const std::uint64_t up_to_first =
        starts[first / kWordBits] &
        (~std::uint64_t{0} >> (kWordBits - 1 - first % kWordBits));
    const std::int32_t group =
        started_before[first / kWordBits] + std::popcount(up_to_first);
    for (std::size_t k = from; k < to; ++k) {
      files[by_key[k]] = {group, files[by_key[k]].KeptDot()};
    }
  });
  return grouping;
}
