// Where the characters a reader sees begin and end in a text.
//
// An extended grapheme cluster is what a reader takes for one character: a
// letter with its combining marks, a pair of regional indicators (a flag),
// an emoji sequence joined by zero-width joiners, a Hangul syllable written
// as its jamo, CR LF. Its boundaries follow Unicode's segmentation rules,
// from a table of the Unicode data (the rule for Indic conjuncts, which the
// table's version of the data does not define, is left out). Pure: no
// locale is read, so the answer is the same on every host.
#ifndef VELMOR_PLATFORM_GRAPHEME_CLUSTERS_H_
#define VELMOR_PLATFORM_GRAPHEME_CLUSTERS_H_

#include <cstddef>
#include <string_view>

// The last boundary between the clusters of text at or before byte limit:
// limit itself where a cluster ends there, 0 where the first cluster runs
// past it, the text's length for a limit beyond its end. A byte that does
// not begin a well-formed UTF-8 character is a cluster of its own.
std::size_t LastClusterEnd(std::string_view text, std::size_t limit);

#endif  // VELMOR_PLATFORM_GRAPHEME_CLUSTERS_H_
