// A small model of what a run does to one directory.
#include "tests/support/model.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>

#include "platform/grapheme_clusters.h"
#include "tests/support/files.h"
#include "tests/support/texts.h"

namespace {

// Works out where each file of a directory ends up after a run without starting one, then holds
// the disk to that. ReadModel takes the directory and its staging directory as they stand before
// the run; a caller may add faults, modifiers or an interrupted run's journal to the ModelRun.
// Predict plays the moves on copies of both maps: first the interrupted run, then pass 1 into
// staging, then pass 2 back. Observe reads the disk afterwards in the same form, and ExpectOutcome
// compares the two. Files are followed by inode, so the right name on the wrong file counts as a
// difference.
bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Links, directories and empty files stay in the map with Listable false, since they still hold a
// name that a move may run into. lstat does not follow links, so a link to a regular file is not
// listable either. The staging name is skipped only when it is a directory.
ModelDir ReadEntries(const std::string& dir, bool skip_staging) {
  ModelDir entries;
  for (const std::string& name : ListNames(dir)) {
    struct stat info;
    if (lstat((dir + "/" + name).c_str(), &info) != 0) continue;
    if (skip_staging && name == kStaging && S_ISDIR(info.st_mode)) continue;
    // Seconds are widened to 64 bits before the multiplication, and the nanoseconds keep files of
    // one second apart: 2 s and 5 ns give 2000000005.
    entries[name] =
        ModelEntry{S_ISREG(info.st_mode) && info.st_size > 0,
                   static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                       info.st_mtim.tv_nsec};
  }
  return entries;
}

// Names the enumeration delivers at all: none holding CR, LF, Ctrl-Z or a
// backslash.
bool CarriedName(std::string_view name) {
  return name.find_first_of("\r\n\x1a\\") == std::string_view::npos;
}

// The first walk finds names that are missing or belong to another inode, the second only names
// nobody predicted, so no name is reported twice. Equal maps give an empty text.
std::string DescribeDifference(
    const std::map<std::string, std::uint64_t>& predicted,
    const std::map<std::string, std::uint64_t>& observed) {
  std::ostringstream text;
  for (const auto& [name, inode] : predicted) {
    const auto it = observed.find(name);
    if (it == observed.end()) {
      text << "\n  missing: \"" << Printable(name) << "\" (inode " << inode
           << ")";
    } else if (it->second != inode) {
      text << "\n  other file: \"" << Printable(name) << "\" inode "
           << it->second << ", predicted " << inode;
    }
  }
  for (const auto& [name, inode] : observed) {
    if (predicted.count(name) == 0) {
      text << "\n  unexpected: \"" << Printable(name) << "\" (inode " << inode
           << ")";
    }
  }
  return text.str();
}

// A name as a file system that folds case compares it: ASCII letters and
// the Latin-1 letters of UTF-8 (U+00C0 to U+00DE but U+00D7) in lower case.
std::string Folded(std::string_view name) {
  std::string folded(name);
  for (std::size_t i = 0; i < folded.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(folded[i]);
    if (c >= 'A' && c <= 'Z') folded[i] = static_cast<char>(c + 32);
    // C3 leads U+00C0 to U+00FF, whose capitals lie 32 below their small letters in the second
    // byte: C3 89 becomes C3 A9. The second byte 97 is the multiplication sign, which has no small
    // form. The extra step of i passes the byte just handled.
    if (c == 0xC3 && i + 1 < folded.size()) {
      const unsigned char next = static_cast<unsigned char>(folded[i + 1]);
      if (next >= 0x80 && next <= 0x9E && next != 0x97)
        folded[i + 1] = static_cast<char>(next + 32);
      ++i;
    }
  }
  return folded;
}

// Whether entries holds name, up to letter case where the file system
// folds it.
bool Holds(const ModelDir& entries, const std::string& name, bool folds) {
  // The map is ordered by the raw bytes, so a folded name cannot be looked up and each entry is
  // folded and compared in turn.
  if (!folds) return entries.count(name) > 0;
  const std::string wanted = Folded(name);
  for (const auto& [held, entry] : entries) {
    if (Folded(held) == wanted) return true;
  }
  return false;
}

}  // namespace

// Decodes one character at a time and refuses the text at the first malformed one. An empty text
// is valid.
bool IsValidUtf8Model(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    std::uint32_t code;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // C0 and C1 could only begin a two-byte form of an ASCII character, so starting at C2 rules
    // those out here, and the check after decoding covers lengths 3 and 4 alone.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = lead & 0x07u;
    } else {
      return false;
    }
    // A character cut off by the end of the text is refused before its missing bytes would be
    // read.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if (!IsContinuation(text[i + k])) return false;
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    }
    // Refuses forms longer than needed, surrogates and codes past the end of Unicode. E0 80 AF
    // decodes to 2F, below 800, and ED A0 80 decodes to D800; both fail here although their bytes
    // have the right shape.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
        code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// The program's own name is compared exactly, so another letter case of it is still listed.
bool ListableName(std::string_view name) {
  return !name.empty() && name.front() != '.' && CarriedName(name) &&
         name != "VELMOR.EXE";
}

// The number of digits of count, from 1 to 5: 0 and 9 give 1, 10 gives 2, 150 gives 3. Above 99999
// the width stays 5, which also keeps CutDirName's budget at 2 or more.
int WidthOf(int count) {
  int width = 1;
  for (int limit = 10; count >= limit && width < 5; limit *= 10) ++width;
  return width;
}

std::string CutDirName(std::string_view dir_name, int width) {
  // The cut, an underscore and the padded number share 8 bytes: width 2 leaves 5, so "Holiday"
  // becomes "Holid" and a new name starts "Holid_01". The width must not exceed 7, or the
  // subtraction goes below zero before the cast.
  const std::size_t budget = static_cast<std::size_t>(7 - width);
  std::string_view cut = dir_name;
  if (cut.size() > budget) {
    // Where characters a reader sees end is the platform's segmentation,
    // held to Unicode's rules by its own table test.
    cut = cut.substr(
        0, IsValidUtf8Model(cut) ? LastClusterEnd(cut, budget) : budget);
  }
  // Then the leading dots go: no new name is hidden.
  const std::size_t first = cut.find_first_not_of('.');
  // The dots go after the cut and their room is not filled again: "..Photos" at width 2 is cut to
  // "..Pho" and ends as "Pho". A name of dots alone gives an empty cut, and new names then begin
  // with the underscore.
  return std::string(first == std::string_view::npos ? "" : cut.substr(first));
}

namespace {

// Pads the number with zeros but never shortens it, so a number wider than width is written whole.
// The dot is written even before an empty extension, as in "Holid_01.".
std::string NumberedName(std::string_view cut, int number, int width,
                         std::string_view extension) {
  std::string digits = std::to_string(number);
  if (digits.size() < static_cast<std::size_t>(width)) {
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  }
  return std::string(cut) + "_" + digits + "." + std::string(extension);
}

std::string_view AfterLastDot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view()
                                       : name.substr(dot + 1);
}

// One element of a name in natural order: its rank (1 a dot, 2 a byte
// below "0", 3 a number, 4 a byte above "9") and its text.
struct Element {
  int Rank;
  std::string_view Text;
};

// The elements are views into name, which must outlive them. A run of digits is one element and
// any other byte is one by itself: "a10.b" gives ranks 4, 3, 1, 4. The dot is tested first because
// its byte is also below "0".
std::vector<Element> Elements(std::string_view name) {
  std::vector<Element> elements;
  for (std::size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= '0' && c <= '9') {
      std::size_t end = i;
      while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
      elements.push_back({3, name.substr(i, end - i)});
      i = end;
      continue;
    }
    elements.push_back({c == '.' ? 1 : c < '0' ? 2 : 4, name.substr(i, 1)});
    ++i;
  }
  return elements;
}

// -1, 0 or 1 as the element a ranks before, with or after b.
int CompareElements(const Element& a, const Element& b) {
  if (a.Rank != b.Rank) return a.Rank < b.Rank ? -1 : 1;
  if (a.Rank != 3) {
    const auto x = static_cast<unsigned char>(a.Text[0]);
    const auto y = static_cast<unsigned char>(b.Text[0]);
    return x == y ? 0 : x < y ? -1 : 1;
  }
  // Leading zeros are cut, and a number of zeros alone becomes empty. The longer rest is then the
  // larger number, and equal lengths compare digit by digit, so no number is too long to compare.
  // "007" and "7" come out equal here.
  const std::string_view x =
      a.Text.substr(std::min(a.Text.find_first_not_of('0'), a.Text.size()));
  const std::string_view y =
      b.Text.substr(std::min(b.Text.find_first_not_of('0'), b.Text.size()));
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  const int order = x.compare(y);
  return order == 0 ? 0 : order < 0 ? -1 : 1;
}

// A dot at the very end does not count: "a." has no extension.
bool HasExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot + 1 < name.size();
}

// Under --group: each listed name's number and the extension it keeps, the
// names given in the chosen order; the count of groups in groups.
std::map<std::string, std::pair<int, std::string>> GroupNumbers(
    const std::vector<std::string>& listed, int& groups) {
  const std::set<std::string_view> names(listed.begin(), listed.end());
  std::map<std::string, int> number_of_key;
  std::map<std::string, std::pair<int, std::string>> numbers;
  for (const std::string& name : listed) {
    std::string_view root = name;  // whose key and last dot it takes
    // Looks for the shortest listed name that this one extends after a dot. With "IMG_1.JPG"
    // listed, "IMG_1.JPG.xmp" takes it as root, so its key is "IMG_1" and it keeps "JPG.xmp".
    // Without that owner its key would be "IMG_1.JPG" and it would keep "xmp".
    for (std::size_t dot = name.find('.'); dot != std::string::npos;
         dot = name.find('.', dot + 1)) {
      const std::string_view owner = std::string_view(name).substr(0, dot);
      if (HasExtension(owner) && names.count(owner) > 0) {
        root = owner;
        break;
      }
    }
    const std::size_t root_dot = root.rfind('.');
    const std::string key(HasExtension(root) ? root.substr(0, root_dot) : root);
    const std::string kept =
        root_dot == std::string_view::npos ? "" : name.substr(root_dot + 1);
    // emplace leaves a key that is already there alone, so next is used only for a new key. Groups
    // are numbered from 1 without gaps, in the order their first member is listed.
    const int next = static_cast<int>(number_of_key.size()) + 1;
    numbers[name] = {number_of_key.emplace(key, next).first->second, kept};
  }
  groups = static_cast<int>(number_of_key.size());
  return numbers;
}

bool Has(const std::vector<std::string>& modifiers, const char* modifier) {
  return std::find(modifiers.begin(), modifiers.end(), modifier) !=
         modifiers.end();
}

}  // namespace

// Only the part after the last dot is kept: cut "Holid", index 3, width 2 and "a.tar.gz" give
// "Holid_03.gz".
std::string NewName(std::string_view cut, int index, int width,
                    std::string_view old_name) {
  return NumberedName(cut, index, width, AfterLastDot(old_name));
}

bool NaturalBefore(std::string_view a, std::string_view b) {
  const std::vector<Element> x = Elements(a);
  const std::vector<Element> y = Elements(b);
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    if (const int order = CompareElements(x[i], y[i]); order != 0) {
      return order < 0;
    }
  }
  // Where one name runs out first, the shorter comes first. Names equal in all elements, such as
  // "a01" and "a1", fall back to byte order, so two different names never tie and the sort has one
  // result.
  if (x.size() != y.size()) return x.size() < y.size();
  return a < b;
}

// Drops characters until the last one is not among dropped: "Holid_01." with "." dropped is stored
// as "Holid_01".
std::string StoredName(std::string name, std::string_view dropped) {
  while (!name.empty() && dropped.find(name.back()) != std::string_view::npos) {
    name.pop_back();
  }
  return name;
}

// Must be called before the run whose outcome is predicted. It fills in only what the disk shows;
// drive C:, faults, case folding, dropped characters, the journal and the modifiers keep their
// defaults until the caller sets them.
ModelRun ReadModel(const std::string& dir) {
  ModelRun run;
  run.DirPath = RealPath(dir);
  run.Dir = ReadEntries(dir, true);
  struct stat info;
  const std::string staging = dir + "/" + kStaging;
  run.StagingExists =
      lstat(staging.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  if (run.StagingExists) run.Staging = ReadEntries(staging, false);
  // A move's scratch file that a killed run left goes with the staging
  // directory; an old name a move took aside is never listed.
  std::erase_if(run.Staging, [&](const auto& entry) {
    const std::string_view name = entry.first;
    // An entry with the scratch prefix goes only when it is not a file with content; one with the
    // aside prefix goes whatever it is.
    return (!entry.second.Listable && name.starts_with(kScratchPrefix)) ||
           name.starts_with(kAsideScratchPrefix);
  });
  return run;
}

namespace {

// Name and inode must both match, so another file that has since taken a journal name is not
// mistaken for the journal's.
bool HoldsFile(const ModelDir& entries, const std::string& name,
               std::uint64_t inode) {
  const auto it = entries.find(name);
  return it != entries.end() && it->second.Listable &&
         it->second.Inode == inode;
}

// An interrupted run one of whose files is staged is finished first: its
// pass 1 carried on for the files still under their old names, then its
// pass 2 for every file of it staged.
void FinishInterrupted(const ModelRun& run, ModelDir& dir, ModelDir& staging) {
  bool any_staged = false;
  for (const ModelRename& file : run.Interrupted) {
    any_staged = any_staged || HoldsFile(staging, file.NewName, file.Inode);
  }
  if (!any_staged) return;
  // All files are taken out before any is put back, because the new name of one may be the old
  // name of another. A file already staged, gone from its old name or facing a taken name is
  // passed over.
  for (const ModelRename& file : run.Interrupted) {
    if (HoldsFile(staging, file.NewName, file.Inode) ||
        !HoldsFile(dir, file.OldName, file.Inode) ||
        Holds(staging, file.NewName, run.FoldsCase)) {
      continue;
    }
    staging[file.NewName] = dir[file.OldName];
    dir.erase(file.OldName);
  }
  for (const ModelRename& file : run.Interrupted) {
    if (!HoldsFile(staging, file.NewName, file.Inode) ||
        Holds(dir, file.NewName, run.FoldsCase)) {
      continue;
    }
    dir[file.NewName] = staging[file.NewName];
    staging.erase(file.NewName);
  }
}

}  // namespace

ModelOutcome Predict(const ModelRun& run) {
  ModelDir dir = run.Dir;
  ModelDir staging = run.Staging;
  // This comes before the listing, so files the interrupted run puts back are listed and numbered
  // again like the others.
  FinishInterrupted(run, dir, staging);
  // The directory as the run names it: on C: when C:'s directory holds it.
  std::string os2_path = ZPath(run.DirPath);
  // The added slash keeps a sibling such as "/data/cc" from passing for a directory below
  // "/data/c". The root of the drive becomes "C:\", whose last part is empty, so its new names
  // start with the underscore.
  if (!run.DriveC.empty() && (run.DirPath == run.DriveC ||
                              run.DirPath.starts_with(run.DriveC + "/"))) {
    os2_path = "C:" + ZPath(run.DirPath.substr(run.DriveC.size())).substr(2);
    if (os2_path == "C:") os2_path = "C:\\";
  }
  const std::string dir_name = os2_path.substr(os2_path.rfind('\\') + 1);
  const std::size_t dir_path = os2_path.size();
  const std::size_t staging_path = dir_path + 1 + std::strlen(kStaging);
  const auto fits = [](std::size_t prefix, const std::string& name) {
    // The 1 is the backslash between directory and name: after a path of 200 a name of 54 just
    // fits, one of 55 does not.
    return prefix + 1 + name.size() <= 255;
  };

  std::vector<std::string> listed;
  for (const auto& [name, entry] : dir) {
    if (entry.Listable && ListableName(name))
      listed.push_back(name);  // in byte order
  }
  if (Has(run.Modifiers, "--order=natural")) {
    std::sort(listed.begin(), listed.end(),
              [](const auto& a, const auto& b) { return NaturalBefore(a, b); });
  }
  // This sort comes second and is stable, so files with equal times keep the order they had:
  // natural when both modifiers are given, byte order otherwise.
  if (Has(run.Modifiers, "--order=mtime")) {
    std::stable_sort(listed.begin(), listed.end(),
                     [&](const std::string& a, const std::string& b) {
                       return dir[a].Modified < dir[b].Modified;
                     });
  }
  ModelOutcome outcome;
  outcome.Listed = static_cast<int>(listed.size());
  int groups = 0;
  const std::map<std::string, std::pair<int, std::string>> grouped =
      Has(run.Modifiers, "--group")
          ? GroupNumbers(listed, groups)
          : std::map<std::string, std::pair<int, std::string>>();
  // With groups the highest number is the count of groups, so 12 files in 5 groups need one digit,
  // not two.
  const int width = WidthOf(grouped.empty() ? outcome.Listed : groups);
  const std::string cut = CutDirName(dir_name, width);
  for (int index = 1; index <= outcome.Listed; ++index) {
    const std::string& name = listed[static_cast<std::size_t>(index - 1)];
    const std::string new_name = StoredName(
        grouped.empty() ? NewName(cut, index, width, name)
                        : NumberedName(cut, grouped.at(name).first, width,
                                       grouped.at(name).second),
        run.DroppedAtEnd);
    // Counted before the length check: a file whose path does not fit still uses up its index and
    // one of the moves pass 2 may make.
    ++outcome.Moved1;
    if (!fits(dir_path, name) || !fits(staging_path, new_name)) continue;
    // Recorded before faults and taken names are looked at, so the journal also holds files whose
    // move then fails. The inode has to be read before the entry is erased from dir.
    outcome.Renames.push_back({name, new_name, dir[name].Inode});
    outcome.HostMoves.emplace_back(1, index);
    if (run.FailPass1.count(index) > 0 ||
        Holds(staging, new_name, run.FoldsCase)) {
      continue;
    }
    staging[new_name] = dir[name];
    dir.erase(name);
  }
  // The names are copied first because the loop below erases from staging. Leftovers of earlier
  // runs are among them, in byte order with the rest, and hidden names too, as only CarriedName is
  // asked here.
  std::vector<std::string> staged;
  for (const auto& [name, entry] : staging) {
    if (entry.Listable && CarriedName(name)) staged.push_back(name);
  }
  for (const std::string& name : staged) {
    // Pass 2 ends after as many moves as pass 1 listed files, if it listed any.
    if (outcome.Listed != 0 && outcome.Moved2 == outcome.Listed) break;
    // Counts tries, not successes, and is the number FailPass2 refers to. With 3 files listed and
    // one leftover staged, the fourth name in byte order stays behind.
    ++outcome.Moved2;
    if (!fits(staging_path, name) || !fits(dir_path, name)) continue;
    outcome.HostMoves.emplace_back(2, outcome.Moved2);
    if (run.FailPass2.count(outcome.Moved2) > 0 ||
        Holds(dir, name, run.FoldsCase))
      continue;
    dir[name] = staging[name];
    staging.erase(name);
  }
  for (const auto& [name, entry] : dir) outcome.Dir[name] = entry.Inode;
  for (const auto& [name, entry] : staging) outcome.Staging[name] = entry.Inode;
  // Anything left keeps the staging directory, a subdirectory or an empty file included.
  outcome.StagingLeft = !staging.empty();
  return outcome;
}

ModelOutcome Observe(const std::string& dir) {
  const ModelRun now = ReadModel(dir);
  ModelOutcome outcome;
  for (const auto& [name, entry] : now.Dir) outcome.Dir[name] = entry.Inode;
  for (const auto& [name, entry] : now.Staging)
    outcome.Staging[name] = entry.Inode;
  // Taken from the directory itself and not from its entries, so an empty staging directory that a
  // run leaves behind shows up as a difference.
  outcome.StagingLeft = now.StagingExists;
  return outcome;
}

void ExpectOutcome(const std::string& dir, const ModelOutcome& predicted) {
  const ModelOutcome observed = Observe(dir);
  // The maps are compared inside EXPECT_TRUE so that a failure prints only the differing names. A
  // failed check does not end the function, so all three are reported. The move counts and the
  // journal are not compared here.
  EXPECT_TRUE(observed.Dir == predicted.Dir)
      << "the directory differs from the model:"
      << DescribeDifference(predicted.Dir, observed.Dir);
  EXPECT_TRUE(observed.Staging == predicted.Staging)
      << "the staging directory differs from the model:"
      << DescribeDifference(predicted.Staging, observed.Staging);
  EXPECT_EQ(observed.StagingLeft, predicted.StagingLeft)
      << "staging directory left";
}
