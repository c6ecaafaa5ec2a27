// The names of an undo's journal entries: a store that keeps every entry's
// two names in a few large chunks, and an index that finds the entries of a
// name. The undo's plan (undo_plan) holds one of each; neither asks the
// host.
#ifndef VELMOR_ENGINE_UNDO_NAMES_H_
#define VELMOR_ENGINE_UNDO_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/queries.h"

// The names are kept in chunks that never move, so that no growing copies
// them (a copy would hold both in memory); an entry's two names are in one
// chunk.
inline constexpr int kNameChunkBits = 16;
inline constexpr std::uint32_t kNameChunkSize = 1u << kNameChunkBits;

class UndoNameStore {
 public:
  // Keeps an entry's old name with its new name right after it (together
  // far less than a chunk); returns where the old name starts.
  std::uint32_t Keep(std::string_view old_name, std::string_view new_name);

  // The characters kept at at, a place Keep returned.
  const char* At(std::uint32_t at) const {
    return chunks_[at >> kNameChunkBits].get() + (at & (kNameChunkSize - 1));
  }

 private:
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::uint32_t end_ = 0;  // where the next entry's names go
};

// Entry indexes by the hash of one name of each entry (open addressing).
// A slot holds the entry's index and the top bits of its name's hash, so
// that most slots of other names are passed over without comparing names.
// Where the directory folds, names are hashed and compared by their folded
// form. The names stay with their owner: name_of(index) gives the name the
// entry index is filed under.
class UndoNameIndex {
 public:
  // Empties the index, sized for count entries, comparing names as a
  // directory that folds letter case (folds) or byte for byte.
  void Reset(std::size_t count, bool folds);

  // Files the entry index under name; false when an entry filed before has
  // that name already.
  template <typename NameOf>
  bool Insert(std::uint32_t index, std::string_view name,
              const NameOf& name_of) {
    const std::uint64_t hash = HashOf(name);
    const std::uint32_t key = SlotKey(hash);
    const std::size_t mask = slots_.size() - 1;
    bool unique = true;
    std::size_t slot = hash & mask;
    for (; slots_[slot] != kEmpty; slot = (slot + 1) & mask) {
      const std::uint32_t value = slots_[slot];
      if ((value & ~kIndexMask) == key &&
          SameName(name_of(value & kIndexMask), name)) {
        unique = false;
      }
    }
    slots_[slot] = key | index;
    return unique;
  }

  // Calls found(index) for every entry filed under name.
  template <typename NameOf, typename Found>
  void ForEach(std::string_view name, const NameOf& name_of,
               const Found& found) const {
    const std::uint64_t hash = HashOf(name);
    const std::uint32_t key = SlotKey(hash);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t value = slots_[slot];
      if (value == kEmpty) return;
      if ((value & ~kIndexMask) != key) continue;
      if (SameName(name_of(value & kIndexMask), name)) {
        found(value & kIndexMask);
      }
    }
  }

 private:
  static constexpr std::uint32_t kIndexBits = 17;
  static constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;

  static std::uint64_t ExactHash(std::string_view name) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : name) {
      hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    return hash;
  }
  std::uint64_t HashOf(std::string_view name) const {
    return ExactHash(folds_ ? std::string_view(FoldedName(name)) : name);
  }
  bool SameName(std::string_view a, std::string_view b) const {
    return folds_ ? FoldedName(a) == FoldedName(b) : a == b;
  }
  static std::uint32_t SlotKey(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash >> (64 - (32 - kIndexBits)))
           << kIndexBits;
  }

  std::vector<std::uint32_t> slots_;
  bool folds_ = false;
};

#endif  // VELMOR_ENGINE_UNDO_NAMES_H_
