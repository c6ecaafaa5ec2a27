// The promise every run keeps.
#include "tests/support/promise.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <utility>

#include "tests/support/figures.h"
#include "tests/support/files.h"
#include "tests/support/texts.h"

namespace {

// Compares snapshots of a tree taken before and after a run, and turns differences the Promise
// does not allow into test failures. CheckPromise sorts entries by path and kind: files that may
// be renamed are grouped by device and inode, while the rest are compared path by path, apart from
// staging directories, journals, work files and empty scratch files, which have rules of their
// own. The groups are matched last, once both snapshots have been read. Paths are compared as
// plain strings, so the Promise's directories must be spelled as in the snapshot keys, without a
// trailing slash.
std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A path without a slash is its own base, while ParentOf gives an empty string for it.
std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new staging directory shows mode 0700, or on a disk that keeps no
// modes the one mode it shows every directory: that is accepted, and said.
template <typename Fail>
void CheckStagingMode(const std::string& path, const Node& node,
                      const Promise& promise, Fail& fail) {
  const std::string octal = [](unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode);
    return std::string(text);
  }(node.Mode);
  // A negative FixedDirMode means the disk keeps modes, so exactly 0700 is demanded; otherwise the
  // mode must equal the fixed one, even if that is as wide as 0777.
  if (promise.FixedDirMode < 0) {
    if (node.Mode != 0700) {
      fail("staging directory made with mode other than 0700 (" + octal +
           "): \"" + Printable(path) + "\"");
    }
    return;
  }
  if (node.Mode != static_cast<unsigned>(promise.FixedDirMode)) {
    fail("staging directory shows mode " + octal +
         ", not the one mode of this disk: \"" + Printable(path) + "\"");
    return;
  }
  std::cout << "[ modes    ] staging directory shows " << octal
            << ", the one mode of a disk that keeps no modes: \""
            << Printable(path) << "\"" << std::endl;
}

}  // namespace

int CheckPromise(const Snapshot& before, const Snapshot& after,
                 const Promise& promise) {
  int broken = 0;
  // ADD_FAILURE does not end the function, so one call reports all the breaks it finds; the count
  // is kept for the return value and the figures.
  auto fail = [&broken](const std::string& what) {
    ++broken;
    ADD_FAILURE() << "promise broken: " << what;
  };
  std::set<std::string> movable_parents;
  std::set<std::string> staging_dirs;
  for (const std::string& dir : promise.Dirs) {
    movable_parents.insert(dir);
    movable_parents.insert(dir + "/" + kStaging);
    staging_dirs.insert(dir + "/" + kStaging);
  }
  // Only regular files directly in a listed directory or its staging directory count: with "/t/d"
  // in Dirs, "/t/d/a" is movable but "/t/d/sub/a" is not and must stay as it was.
  const auto movable = [&](const std::string& path, const Node& node) {
    return node.Type == S_IFREG && movable_parents.count(ParentOf(path)) > 0;
  };
  const auto staging_dir = [&](const std::string& path, const Node& node) {
    return node.Type == S_IFDIR && staging_dirs.count(path) > 0;
  };
  // A run writes the journal of its directory before it moves anything.
  std::set<std::string> journal_dirs = {promise.DriveC + "/" + kJournalDir};
  for (const std::string& drive : promise.MoreDrivesC)
    journal_dirs.insert(drive + "/" + kJournalDir);
  // Covers the journal directory itself and regular files directly in it; a directory made inside
  // it is still reported as a new entry.
  const auto journal = [&](const std::string& path, const Node& node) {
    return (journal_dirs.count(path) > 0 && node.Type == S_IFDIR) ||
           (journal_dirs.count(ParentOf(path)) > 0 && node.Type == S_IFREG);
  };
  const auto work_file = [&](const std::string& path, const Node& node) {
    const std::string name = BaseOf(path);
    return node.Type == S_IFREG && ParentOf(path) == promise.DriveC &&
           (name == kListName || name == kReadOnlyListName);
  };
  // The size must be zero: a file with content is never taken for scratch, whatever its name, and
  // goes through the checks for movable files.
  const auto scratch = [&](const std::string& path, const Node& node) {
    return node.Type == S_IFREG && node.Size == 0 &&
           staging_dirs.count(ParentOf(path)) > 0 &&
           BaseOf(path).starts_with(kScratchPrefix);
  };

  // An old name a move took aside into a staging directory is velmor's
  // own: it keeps the file, but it is not one of the file's names.
  const auto aside = [&](const std::string& path) {
    return staging_dirs.count(ParentOf(path)) > 0 &&
           BaseOf(path).starts_with(kAsideScratchPrefix);
  };
  // The names one inode has in one snapshot. Count leaves out those taken aside: with "d/a" and an
  // aside name in staging, Paths holds two, Aside is 1 and Count is 1.
  struct Names {
    std::uint64_t Digest = 0;
    std::vector<std::string> Paths;
    std::size_t Aside = 0;  // of Paths
    std::size_t Count() const { return Paths.size() - Aside; }
  };
  using Id = std::pair<std::uint64_t, std::uint64_t>;
  // Keyed by device and inode, so a renamed file meets its old self and hard links to one file
  // share an entry.
  std::map<Id, Names> moved_before, moved_after;
  long files = 0;

  for (const auto& [path, node] : before) {
    if (node.Type == S_IFREG) ++files;
    // Tested before movable, which would also match: a scratch file that has since gone would
    // otherwise be reported as lost.
    if (scratch(path, node)) continue;  // left by a killed run; may go
    if (movable(path, node)) {
      Names& names = moved_before[{node.Device, node.Inode}];
      names.Digest = node.Digest;
      names.Paths.push_back(path);
      if (aside(path)) ++names.Aside;
      continue;
    }
    // These may change or vanish during a run, so they are not held to the comparison below.
    if (staging_dir(path, node) || work_file(path, node) ||
        journal(path, node)) {
      continue;
    }
    const auto it = after.find(path);
    if (it == after.end()) {
      fail("gone: \"" + Printable(path) + "\"");
      continue;
    }
    const Node& now = it->second;
    // The same path must still lead to the same inode, so a copy with equal content counts as
    // replaced. Size and digest matter for regular files only.
    const bool same = now.Type == node.Type && now.Device == node.Device &&
                      now.Inode == node.Inode && now.Target == node.Target &&
                      now.Mode == node.Mode &&
                      (node.Type != S_IFREG ||
                       (now.Digest == node.Digest && now.Size == node.Size));
    if (!same) fail("changed or replaced: \"" + Printable(path) + "\"");
  }
  for (const auto& [path, node] : after) {
    if (scratch(path, node)) {
      if (!promise.ScratchMayRemain)
        fail("scratch file left: \"" + Printable(path) + "\"");
      continue;
    }
    // An aside name is recorded even when it is also a failure, so that the file it keeps is not
    // reported as lost too.
    if (movable(path, node)) {
      Names& names = moved_after[{node.Device, node.Inode}];
      names.Digest = node.Digest;
      names.Paths.push_back(path);
      if (aside(path)) {
        ++names.Aside;
        if (!promise.ScratchMayRemain)
          fail("old name taken aside left: \"" + Printable(path) + "\"");
      }
      continue;
    }
    // A path whose old entry was a movable file goes on to the checks below, since the first loop
    // did not compare it: a directory now standing where such a file was is a new entry.
    const auto it = before.find(path);
    if (it != before.end() && !movable(path, it->second))
      continue;  // compared above
    if (staging_dir(path, node)) {
      // Only a staging directory that was not there before has its mode checked.
      if (it == before.end()) CheckStagingMode(path, node, promise, fail);
      continue;
    }
    if (journal(path, node)) continue;
    if (work_file(path, node)) {
      if (!promise.WorkFilesMayRemain)
        fail("work file left on C: \"" + Printable(path) + "\"");
      continue;
    }
    fail("new entry: \"" + Printable(path) + "\"");
  }
  // Renaming keeps the inode, so the new names do not matter here, only that the file exists, has
  // its digest and has as many names as before.
  for (const auto& [id, names] : moved_before) {
    const auto it = moved_after.find(id);
    if (it == moved_after.end()) {
      fail("lost: \"" + Printable(names.Paths.front()) + "\"");
      continue;
    }
    if (it->second.Digest != names.Digest) {
      fail("content changed: \"" + Printable(names.Paths.front()) +
           "\" now \"" + Printable(it->second.Paths.front()) + "\"");
    }
    // Names are counted, not compared: a file hard-linked as two names may get two new ones. If
    // only an aside name is left, Count falls from 1 to 0 and a name is reported gone.
    if (it->second.Count() < names.Count()) {
      fail("a name of \"" + Printable(names.Paths.front()) + "\" is gone");
    } else if (it->second.Count() > names.Count() &&
               !promise.ExtraNamesAllowed) {
      fail("a second name for \"" + Printable(names.Paths.front()) + "\": \"" +
           Printable(it->second.Paths.back()) + "\"");
    }
  }
  // A file replaced by a copy with a new inode fails twice: its old inode is lost above, and the
  // new one is reported here.
  for (const auto& [id, names] : moved_after) {
    if (moved_before.count(id) == 0) {
      fail("a file that was not there: \"" + Printable(names.Paths.front()) +
           "\"");
    }
  }
  // Added rather than assigned, so several checks in one test sum up.
  TestFigures().FilesChecked += files;
  TestFigures().Broken += broken;
  return broken;
}
