// The name rule: the new name of one listed file, from values alone.
#ifndef VELMOR_ENGINE_NEW_NAME_H_
#define VELMOR_ENGINE_NEW_NAME_H_

#include <cstdint>

#include "platform/queries.h"
#include "platform/short_text.h"

// Decimal digits of a count of 0 to 99999 files, at least 1: the width of
// every index of a run over that many files.
int IndexWidthOf(int total_count);

// The directory part of every new name of a run whose indexes have width
// digits: dir_name cut to 7 - width characters, so that the base name never
// exceeds eight, then without its leading dots, so that no new name is
// hidden (a name of dots alone leaves none, as a root directory's). The cut
// of a cut name is itself.
ShortText CutDirName(const ShortText& dir_name, int width);

// The new name of the index-th (1 for the first) of total_count files
// listed in the directory named dir_name (the last part of its path, empty
// for a root directory), listed as listed_name: CutDirName + "_" + index
// zero-padded to IndexWidthOf(total_count) digits (an index with more
// digits keeps them all) + "." + what follows listed_name's last dot (none
// without a dot), as the disk stores it: without the dots or blanks at its
// end that drop says it drops, so that pass 1, the journal and the preview
// each name the file the run really leaves. What passes 255 characters is
// cut and the name marked cut; the cut mark of listed_name goes with its
// extension.
ShortText NewName(const ShortText& dir_name, std::int32_t total_count,
                  std::int32_t index, const ShortText& listed_name,
                  TrailingDrop drop);

// NewName, keeping what follows the dot at position kept_dot (0 for the
// first character) of listed_name in place of what follows its last dot:
// none where kept_dot is negative. A grouped file keeps a compound
// extension so ("IMG_1.CR2.xmp" keeps "CR2.xmp").
ShortText NewNameKeeping(const ShortText& dir_name, std::int32_t total_count,
                         std::int32_t index, const ShortText& listed_name,
                         int kept_dot, TrailingDrop drop);

#endif  // VELMOR_ENGINE_NEW_NAME_H_
