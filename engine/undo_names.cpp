// UndoNameStore and UndoNameIndex.
#include "engine/undo_names.h"

#include <algorithm>
#include <bit>

#include "engine/run_state.h"  // kMaxFiles

std::uint32_t UndoNameStore::Keep(std::string_view old_name,
                                  std::string_view new_name) {
  const auto length =
      static_cast<std::uint32_t>(old_name.size() + new_name.size());
  const std::uint32_t chunks_end = static_cast<std::uint32_t>(chunks_.size())
                                   << kNameChunkBits;
  if (end_ + length > chunks_end) {
    end_ = chunks_end;
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(kNameChunkSize));
  }
  const std::uint32_t at = end_;
  end_ += length;
  char* chars = chunks_.back().get() + (at & (kNameChunkSize - 1));
  std::copy_n(old_name.data(), old_name.size(), chars);
  std::copy_n(new_name.data(), new_name.size(), chars + old_name.size());
  return at;
}

void UndoNameIndex::Reset(std::size_t count, bool folds) {
  static_assert(kMaxFiles < (1 << kIndexBits));
  slots_.assign(std::bit_ceil(std::max<std::size_t>(16, count + count / 4)),
                kEmpty);
  folds_ = folds;
}
