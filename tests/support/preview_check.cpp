// The preview held to what the run that follows does.
#include "tests/support/preview_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <utility>

#include "tests/support/files.h"
#include "tests/support/promise.h"
#include "tests/support/snapshot.h"
#include "tests/support/texts.h"

namespace {

// Holds the preview to its word: it runs the dry run, reads its lines as claims about where files
// end up, makes the real run and compares the disk with the claims. ExpectPreviewHolds drives
// this, and ReadClaims turns lines into maps of files, with Finish first applying the lines about
// an interrupted run. Order matters: the file lists and the first snapshot are taken before the
// preview, and the write permissions before the real run, which may change them. The patterns
// follow the wording of the preview's lines, so both must change together.
RunResult RunIn(const std::string& dir, const std::string& drive_c,
                const std::vector<std::string>& modifiers,
                const std::string& command) {
  RunOptions options;
  options.Cwd = dir;
  options.DriveC = drive_c;
  options.Arguments = modifiers;
  options.Arguments.push_back(command);
  return RunVelmor(options);
}

// Lines ended by LF or CR LF: the preview's line ends are the host's.
std::vector<std::string> Lines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::string line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // Text after the last LF counts as a line of its own; output that ends in LF adds no empty one.
  if (start < output.size()) lines.push_back(output.substr(start));
  return lines;
}

// Matches the end of a line only and returns the whole line, so any text before the words is
// compared too. Empty when no line ends so.
std::string StopLine(const std::vector<std::string>& lines) {
  const std::string stopped = "PROGRAM STOPPED!";
  for (const std::string& line : lines) {
    if (line.size() >= stopped.size() &&
        line.compare(line.size() - stopped.size(), stopped.size(), stopped) ==
            0) {
      return line;
    }
  }
  return "";
}

// Reads the owner's permission bit instead of asking for access, so the answer is the same for
// root. A missing file counts as not writable.
bool Writable(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) != 0;
}

// Of the files the preview lists, those without write permission, each
// with whether it is its file's one name.
std::map<std::string, bool> ReadOnlyListed(const std::string& dir,
                                           const Claims& claims) {
  std::map<std::string, bool> read_only;
  for (const auto& [name, ends_at] : claims.ends_at) {
    struct stat info;
    if (lstat((dir + "/" + name).c_str(), &info) == 0 &&
        (info.st_mode & S_IWUSR) == 0) {
      // Permissions belong to the file, not to the name, so a file with several names may be made
      // writable through another of them. The caller uses this to leave such files out.
      read_only[name] = info.st_nlink == 1;
    }
  }
  return read_only;
}

// False when either path is missing. Real paths are compared, so links and different spellings of
// one directory count as the same.
bool SameDirectory(const std::string& a, const std::string& b) {
  return Exists(a) && Exists(b) && RealPath(a) == RealPath(b);
}

// The run's work files in the directory it runs in are its own, not a
// user's: the promise is not about them.
Snapshot WithoutWorkFiles(Snapshot snapshot, const std::string& dir) {
  snapshot.erase(dir + "/" + kListName);
  snapshot.erase(dir + "/" + kReadOnlyListName);
  return snapshot;
}

// The old name a move line shows padded with blanks: the longest name of
// the directory that the text is, less blanks at its end (a name may end in
// a blank itself).
std::string Unpadded(std::string shown, const Files& dir_files) {
  // The name is looked up before each blank is dropped, so "a.txt  " gives "a.txt" unless a file
  // with blanks at its end exists. If no name fits, all the blanks go.
  while (dir_files.count(shown) == 0 && !shown.empty() && shown.back() == ' ') {
    shown.pop_back();
  }
  return shown;
}

// The directory and its staging directory once the interrupted run the
// preview's first lines finish is finished: its files moved on to their new
// names or back from the staging directory, one moved on that cannot come
// back staged.
void Finish(const std::vector<std::string>& lines, Files& dir_files,
            Files& staged_files) {
  const std::regex staying(
      "Interrupted run: (.*) -> (.*) stays in \\$&\\$QX\\$&\\$: .*"),
      unfinished("Interrupted run: .*(is not finished|stays in).*"),
      move("Interrupted run: (.*?) -> (.*)"),
      back("Interrupted run: (.*) comes back from \\$&\\$QX\\$&\\$\\.");
  std::smatch m;
  for (const std::string& line : lines) {
    // The order of the tests matters: the move pattern also matches a line that says a file stays,
    // and would take the words after the new name as part of it.
    if (std::regex_match(line, m, staying)) {
      staged_files[m[2]] = dir_files.at(m[1]);
      dir_files.erase(m[1]);
    } else if (std::regex_match(line, m, unfinished)) {
      // stays where it is
    } else if (std::regex_match(line, m, move)) {
      staged_files[m[2]] = dir_files.at(m[1]);
      dir_files.erase(m[1]);
    }
  }
  // A second walk, so that all files are staged before any comes back: a new name may be another
  // file's old one. Files said to stay are passed over and remain staged. The inner match stores
  // nothing, so m still holds the names of the move.
  for (const std::string& line : lines) {
    if (std::regex_match(line, m, move) &&
        !std::regex_match(line, unfinished)) {
      dir_files[m[2]] = staged_files.at(m[2]);
      staged_files.erase(m[2]);
    } else if (std::regex_match(line, m, back)) {
      dir_files[m[1]] = staged_files.at(m[1]);
      staged_files.erase(m[1]);
    }
  }
}

}  // namespace

Claims ReadClaims(const std::vector<std::string>& lines,
                  const Files& dir_files_before,
                  const Files& staged_files_before, bool dir_is_drive_c) {
  Files dir_files = dir_files_before;
  Files staged_files = staged_files_before;
  Finish(lines, dir_files, staged_files);
  Claims claims;
  claims.in_dir = dir_files;
  claims.in_staging = staged_files;
  // When the run's directory is drive C: itself, its two work files lie among the user's. The
  // claim starts without them, even if files of those names were there before.
  if (dir_is_drive_c) {
    claims.in_dir.erase(kListName);
    claims.in_dir.erase(kReadOnlyListName);
  }
  std::map<std::string, std::string> new_name_of;
  std::map<std::string, std::string> stays_as;
  std::vector<std::string> back_names;
  // The move pattern matches any line with an arrow in it, so it is tried last. It splits at the
  // first arrow, and the old name may still carry its padding.
  const std::regex move("(.*?) -> (.*)"), keeps("(.*) keeps its name: .*"),
      stays("(.*) stays in \\$&\\$QX\\$&\\$ as ([^:]*): .*"),
      back("(.*), left in \\$&\\$QX\\$&\\$ by an earlier run, comes back\\."),
      left("(.*), left in \\$&\\$QX\\$&\\$ by an earlier run, stays: .*"),
      released(
          "(.*) is read-only: the run makes it writable, and it stays so\\.");
  std::smatch m;
  for (const std::string& line : lines) {
    if (line.starts_with(kInterruptedLabel)) continue;
    if (std::regex_match(line, m, keeps)) {
      // Takes back the move line read earlier for this name; its ends_at entry stays and points to
      // the old name.
      new_name_of.erase(m[1]);
    } else if (std::regex_match(line, m, stays)) {
      stays_as[m[1]] = m[2];
    } else if (std::regex_match(line, m, back)) {
      back_names.push_back(m[1]);
    } else if (std::regex_match(line, m, left)) {
      // stays where it is
    } else if (std::regex_match(line, m, released)) {
      claims.released.insert(m[1]);
    } else if (line == "Files would remain in $&$QX$&$.") {
      claims.remain = true;
    } else if (std::regex_match(line, m, move)) {
      new_name_of[Unpadded(m[1], dir_files)] = m[2];
      // Starts as the file's own name and is put right below, once all the lines about what stays
      // have been read.
      claims.ends_at[Unpadded(m[1], dir_files)] = Unpadded(m[1], dir_files);
    }
  }
  claims.stop = StopLine(lines);
  // Pass 1 takes every moved file out before pass 2 brings any back.
  for (const auto& [old_name, new_name] : new_name_of) {
    claims.in_dir.erase(old_name);
  }
  // Files are looked up in dir_files, which still has them under their old names. With a -> b and
  // b -> c, erasing and adding in one loop could remove the file just placed at b.
  for (const auto& [old_name, new_name] : new_name_of) {
    const auto it = stays_as.find(old_name);
    if (it != stays_as.end()) {
      claims.in_staging[it->second] = dir_files.at(old_name);
    } else {
      claims.in_dir[new_name] = dir_files.at(old_name);
    }
  }
  for (auto& [old_name, ends_at] : claims.ends_at) {
    const auto moved = new_name_of.find(old_name);
    const auto stays = stays_as.find(old_name);
    if (moved == new_name_of.end()) continue;  // keeps its name
    // The path is relative to the directory, so that a file left in staging can be checked like
    // one in the directory.
    ends_at = stays != stays_as.end() ? kStaging + ("/" + stays->second)
                                      : moved->second;
  }
  for (const std::string& name : back_names) {
    claims.in_dir[name] = staged_files.at(name);
    claims.in_staging.erase(name);
  }
  return claims;
}

RunResult ExpectPreviewHolds(const std::string& dir, const std::string& drive_c,
                             const std::string& watched,
                             const FileSystemView& view,
                             const std::vector<std::string>& modifiers) {
  const std::string staging = dir + "/" + kStaging;
  const Files dir_before = RegularFiles(dir);
  const Files staged_before = RegularFiles(staging);
  const std::string snapped = view.SeenAs.empty() ? watched : view.SeenAs;
  // dir must lie in watched, as its tail is cut off by length: watched "/t", dir "/t/a" and SeenAs
  // "/m" give "/m/a".
  const std::string seen_dir = snapped + dir.substr(watched.size());
  const Snapshot untouched = TakeSnapshot(snapped);

  const RunResult preview = RunIn(dir, drive_c, modifiers, "--dry-run");
  EXPECT_EQ(preview.ExitCode, 0);
  EXPECT_EQ(TakeSnapshot(snapped), untouched) << "the preview changes nothing";
  const bool in_drive_c = SameDirectory(dir, drive_c);
  const Claims claims =
      ReadClaims(Lines(preview.Output), dir_before, staged_before, in_drive_c);
  // Read after the preview but before the real run, while the files still have their old names and
  // permissions.
  const std::map<std::string, bool> read_only = ReadOnlyListed(dir, claims);
  // A file the preview says it would make writable must be one that it lists and that is read-only
  // now.
  for (const std::string& name : claims.released) {
    EXPECT_EQ(read_only.count(name), 1u) << name << " was writable";
  }

  const RunResult run =
      RunIn(dir, drive_c, modifiers, modifiers.empty() ? "/q" : "--quiet");
  const Snapshot after = TakeSnapshot(snapped);
  const std::string said = "\npreview:\n" + Printable(preview.Output) +
                           "\nrun:\n" + Printable(run.Output);
  // Preview and run must stop with the same line, or both with none.
  EXPECT_EQ(StopLine(Lines(run.Output)), claims.stop) << said;
  // After a stop the preview's claims about moves do not apply. The files must be as they were
  // before the preview, and the checks below are skipped.
  if (!claims.stop.empty()) {
    Files unmoved = RegularFiles(dir);
    Files expected = dir_before;
    if (in_drive_c) {  // a stop removes the work files it made
      for (Files* files : {&unmoved, &expected}) {
        files->erase(kListName);
        files->erase(kReadOnlyListName);
      }
    }
    EXPECT_EQ(unmoved, expected) << "a stopped run moves nothing";
    return run;
  }
  EXPECT_EQ(run.Output.find(kFilesRemainLine) != std::string::npos,
            claims.remain)
      << said;
  EXPECT_EQ(RegularFiles(dir), claims.in_dir) << said;
  EXPECT_EQ(RegularFiles(staging), claims.in_staging) << said;
  for (const auto& [name, only_name] : read_only) {
    const bool released = claims.released.count(name) == 1;
    // A released file must end up writable and any other read-only one must still be read-only, at
    // the place the preview gave. Files with further names are checked only if released.
    if (released || only_name) {
      EXPECT_EQ(Writable(dir + "/" + claims.ends_at.at(name)), released)
          << name << said;
    }
  }
  Promise promise;
  promise.Dirs = {seen_dir};
  promise.DriveC = drive_c;
  promise.FixedDirMode = view.FixedDirMode;
  if (in_drive_c) {
    // Only the earlier snapshot loses the work files, so the promise does not ask for their old
    // contents back.
    CheckPromise(WithoutWorkFiles(untouched, seen_dir), after, promise);
  } else {
    CheckPromise(untouched, after, promise);
  }
  return run;
}
