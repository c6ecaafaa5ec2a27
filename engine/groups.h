// Groups: companion files (a RAW and its JPEG, a photo and its sidecar)
// under one number.
#ifndef VELMOR_ENGINE_GROUPS_H_
#define VELMOR_ENGINE_GROUPS_H_

#include <cstdint>
#include <string_view>
#include <vector>

struct GroupedFile {
  std::int32_t Group = 0;  // its group's number, 1 for the first
  // The dot of its name that what its new name keeps follows (NewNameKeeping);
  // -1 for a name without a dot, which keeps nothing.
  int KeptDot = -1;
};

struct Grouping {
  std::vector<GroupedFile> Files;  // in the order of the names given
  std::int32_t Count = 0;          // of groups: the width of every number
};

// The groups of the listed files named names, in the chosen order:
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
// The names must be distinct.
Grouping GroupFiles(const std::vector<std::string_view>& names);

#endif  // VELMOR_ENGINE_GROUPS_H_
