// Groups: companion files (a RAW and its JPEG, a photo and its sidecar)
// under one number.
#ifndef VELMOR_ENGINE_GROUPS_H_
#define VELMOR_ENGINE_GROUPS_H_

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// A file's group and the dot of its name that what its new name keeps
// follows (NewNameKeeping), in four bytes: a run groups up to 99,999 files.
class GroupedFile {
 public:
  GroupedFile() = default;
  GroupedFile(std::int32_t group, int kept_dot)
      : packed_(static_cast<std::uint32_t>(group) << 8 |
                (static_cast<std::uint32_t>(kept_dot) & kNoDot)) {}
  // Its group's number, 1 for the first.
  std::int32_t Group() const { return static_cast<std::int32_t>(packed_ >> 8); }
  // -1 for a name without a dot, which keeps nothing.
  int KeptDot() const {
    const std::uint32_t dot = packed_ & kNoDot;
    return dot == kNoDot ? -1 : static_cast<int>(dot);
  }

 private:
  static constexpr std::uint32_t kNoDot = 0xFF;  // a name has at most 255
  std::uint32_t packed_ = kNoDot;
};

struct Grouping {
  std::vector<GroupedFile> Files;  // in the order of the names given
  std::int32_t Count = 0;          // of groups: the width of every number
};

// The i-th (0 for the first) of the names to group.
using NameOf = std::function<std::string_view(std::uint32_t)>;

// The groups of count listed files, name_of(i) the i-th in the chosen
// order:
// - A file M.X, where M is another listed file that has an extension (a
//   text after its last dot), belongs to M, and keeps M's extension and
//   .X ("IMG_1.CR2.xmp" belongs to "IMG_1.CR2" and keeps "CR2.xmp"); so do
//   the files that belong to it, through the shortest such M.
// - Every other file's key is its name before the last dot, or its whole
//   name where it has no extension ("IMG_1" and "IMG_1." are two keys, so
//   no two files of a group get one new name); it keeps its extension.
// - Files of byte-identical keys form one group, with the files that
//   belong to them; groups are numbered at the place of their first file.
// So a directory without shared keys gets exactly a plain run's numbers.
// The names must be distinct. Besides the result, it takes 4 bytes a file
// while it works where the names do not come in byte order, and 4 where
// their keys do not come in order; none where both do.
Grouping GroupFiles(std::uint32_t count, const NameOf& name_of);

#endif  // VELMOR_ENGINE_GROUPS_H_
