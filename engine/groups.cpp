// Groups found by two sorts of indexes, by name and by key: about 28 bytes
// a file, with nothing allocated per name.
#include "engine/groups.h"

#include <algorithm>
#include <cstddef>

namespace {

using Index = std::uint32_t;  // of a file in names

// A file's key, names[file] up to KeyLength, and its kept dot.
struct Keyed {
  std::uint32_t KeyLength = 0;
  int KeptDot = -1;
};

Keyed KeyedAt(std::size_t key_length, std::size_t kept_dot) {
  return {static_cast<std::uint32_t>(key_length),
          kept_dot == std::string_view::npos ? -1 : static_cast<int>(kept_dot)};
}

std::vector<Index> Files(std::size_t count) {
  std::vector<Index> files(count);
  for (std::size_t i = 0; i < count; ++i) files[i] = static_cast<Index>(i);
  return files;
}

std::vector<Index> ByName(const std::vector<std::string_view>& names) {
  std::vector<Index> order = Files(names.size());
  std::sort(order.begin(), order.end(),
            [&](Index a, Index b) { return names[a] < names[b]; });
  return order;
}

bool IsListed(std::string_view name, const std::vector<Index>& by_name,
              const std::vector<std::string_view>& names) {
  const auto found = std::lower_bound(by_name.begin(), by_name.end(), name,
                                      [&](Index file, std::string_view wanted) {
                                        return names[file] < wanted;
                                      });
  return found != by_name.end() && names[*found] == name;
}

// The position of the dot that begins name's extension, npos without one.
std::size_t ExtensionDot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) {
    return std::string_view::npos;
  }
  return dot;
}

Keyed KeyOf(std::string_view name, const std::vector<Index>& by_name,
            const std::vector<std::string_view>& names) {
  for (std::size_t dot = name.find('.'); dot != std::string_view::npos;
       dot = name.find('.', dot + 1)) {
    const std::string_view owner = name.substr(0, dot);
    const std::size_t owner_dot = ExtensionDot(owner);
    if (owner_dot != std::string_view::npos &&
        IsListed(owner, by_name, names)) {
      return KeyedAt(owner_dot, owner_dot);
    }
  }
  const std::size_t extension_dot = ExtensionDot(name);
  return KeyedAt(
      extension_dot == std::string_view::npos ? name.size() : extension_dot,
      name.rfind('.'));
}

}  // namespace

Grouping GroupFiles(const std::vector<std::string_view>& names) {
  const std::vector<Index> by_name = ByName(names);
  std::vector<Keyed> keyed(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    keyed[i] = KeyOf(names[i], by_name, names);
  }
  const auto key = [&](Index file) {
    return names[file].substr(0, keyed[file].KeyLength);
  };
  // Files of one key side by side, each key's first file first.
  std::vector<Index> by_key = Files(names.size());
  std::sort(by_key.begin(), by_key.end(), [&](Index a, Index b) {
    const int order = key(a).compare(key(b));
    return order != 0 ? order < 0 : a < b;
  });
  std::vector<Index> first_of(names.size());
  for (std::size_t at = 0; at < by_key.size(); ++at) {
    const bool starts = at == 0 || key(by_key[at]) != key(by_key[at - 1]);
    first_of[by_key[at]] = starts ? by_key[at] : first_of[by_key[at - 1]];
  }
  Grouping grouping;
  grouping.Files.resize(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    GroupedFile& file = grouping.Files[i];
    file.Group =
        first_of[i] == i ? ++grouping.Count : grouping.Files[first_of[i]].Group;
    file.KeptDot = keyed[i].KeptDot;
  }
  return grouping;
}
