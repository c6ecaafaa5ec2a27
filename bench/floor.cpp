// The floor: the least a renumbering of velmor's design can cost. It makes
// the same system calls in the same order and nothing else (no locks, no
// attribute queries, no screen output), so the benchmark can state velmor's
// time as a ratio to it.
//
// Usage, in the directory to renumber:  floor [WORKDIR] [--no-journal]
// WORKDIR (default $VELMOR_DRIVE_C) receives the list file, and in its
// journal/ directory the undo journal, appended to the history as velmor
// appends it before its first move; --no-journal leaves that out (the floor
// of a velmor without undo).
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2, perror
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/crc32c.h"
#include "platform/posix/history_records.h"

namespace {

constexpr char kStagingName[] = "$&$QX$&$";
constexpr char kListName[] = "floor.lst";
constexpr std::size_t kBufferSize = 32760;

// One buffer for every list write and read, the size velmor's text files
// use, so the floor makes the same number of read and write calls.
char buffer[kBufferSize];

[[noreturn]] void Fail(const char* what) {
  perror(what);
  std::exit(1);
}

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = write(fd, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      Fail("write list");
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
}

// Writes the names of the regular non-empty files of dir to the list file.
// The DIR stays open: its descriptor is used for the renames that follow.
void WriteList(DIR* dir, int work_fd) {
  const int list = openat(work_fd, kListName,
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (list < 0) Fail("create list");
  std::size_t used = 0;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    // "." and ".." can never be files; no stat is spent on them.
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat info;
    if (fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_size == 0) continue;
    const std::size_t length = std::strlen(name);
    if (used + length + 2 > kBufferSize) {
      WriteAll(list, buffer, used);
      used = 0;
    }
    std::memcpy(buffer + used, name, length);
    used += length;
    buffer[used++] = '\r';
    buffer[used++] = '\n';
  }
  WriteAll(list, buffer, used);
  if (close(list) != 0) Fail("close list");
}

// Reads the list file back whole into text and points names at its lines,
// each ended in place by a NUL where its CR stood: no copy per name, so
// the floor's memory stays that of the list itself.
void ReadList(int work_fd, std::string& text, std::vector<char*>& names) {
  const int list = openat(work_fd, kListName, O_RDONLY | O_CLOEXEC);
  if (list < 0) Fail("open list");
  text.clear();
  for (;;) {
    const ssize_t got = read(list, buffer, kBufferSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail("read list");
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(list);
  if (!text.empty() && text.back() != '\n') text += '\n';  // a last line
  names.clear();
  std::size_t line = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    if (i > line) names.push_back(&text[line]);
    text[i] = '\0';
    line = i + 1;
  }
}

// Digits of the index: enough for the count, at most five.
int IndexWidth(std::size_t count) {
  int width = 1;
  for (std::size_t limit = 10; width < 5 && count >= limit; limit *= 10) {
    ++width;
  }
  return width;
}

// Cut directory name, underscore, padded index, dot, old extension.
std::string NewName(const std::string& prefix, int width, std::size_t index,
                    const char* old_name) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
  const int length = static_cast<int>(end - digits);
  std::string name = prefix;
  name += '_';
  name.append(static_cast<std::size_t>(std::max(0, width - length)), '0');
  name.append(digits, end);
  name += '.';
  const char* dot = std::strrchr(old_name, '.');
  if (dot != nullptr) name += dot + 1;
  return name;
}

// The move forms a file system may refuse, each given up after its first
// refusal, as velmor remembers them for the run: where the flag and links
// are refused (FAT through FUSE), one call a file is what is left to pay.
bool no_replace_refused = false;
bool link_refused = false;

bool RefusesFlag(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

bool RefusesLink(int error) { return error == EPERM || error == EOPNOTSUPP; }

// The last form: a check that the target is absent, then a plain rename.
void MoveAfterCheck(int from_dir, const char* from, int to_dir,
                    const char* to) {
  struct stat info;
  if (fstatat(to_dir, to, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    Fail(to);
  }
  if (errno != ENOENT) Fail(to);
  if (renameat(from_dir, from, to_dir, to) != 0) Fail(from);
}

// false where the file system refuses links.
bool MoveByLink(int from_dir, const char* from, int to_dir, const char* to) {
  if (linkat(from_dir, from, to_dir, to, 0) != 0) {
    if (RefusesLink(errno)) return false;
    Fail(from);
  }
  if (unlinkat(from_dir, from, 0) != 0) Fail(from);
  return true;
}

// false where the file system refuses the flag.
bool MoveNoReplace(int from_dir, const char* from, int to_dir, const char* to) {
  if (renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return true;
  if (RefusesFlag(errno)) return false;
  Fail(from);
}

void Move(int from_dir, const char* from, int to_dir, const char* to) {
  if (!no_replace_refused) {
    if (MoveNoReplace(from_dir, from, to_dir, to)) return;
    no_replace_refused = true;
  }
  if (!link_refused) {
    if (MoveByLink(from_dir, from, to_dir, to)) return;
    link_refused = true;
  }
  MoveAfterCheck(from_dir, from, to_dir, to);
}

// %XX for every byte outside 0x21..0x7E and for "%", as velmor's journal.
void AppendEscaped(std::string& line, const char* name) {
  static const char kHex[] = "0123456789ABCDEF";
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name);
       *c != 0; ++c) {
    if (*c < 0x21 || *c > 0x7E || *c == '%') {
      line += '%';
      line += kHex[*c >> 4];
      line += kHex[*c & 0x0F];
    } else {
      line += static_cast<char>(*c);
    }
  }
}

template <typename Number>
void AppendNumber(std::string& line, Number number, int base = 10) {
  char digits[32];
  char* const end =
      std::to_chars(digits, digits + sizeof digits, number, base).ptr;
  for (char* c = digits; c != end; ++c) {
    if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 'a' + 'A');
  }
  line.append(digits, end);
}

std::uint64_t Birth(const struct statx& info) {
  return (info.stx_mask & STATX_BTIME) == 0
             ? 0
             : static_cast<std::uint64_t>(info.stx_btime.tv_sec) * 1000000000 +
                   info.stx_btime.tv_nsec;
}

void AppendIdentity(std::string& line, const struct statx& info) {
  AppendNumber(line, makedev(info.stx_dev_major, info.stx_dev_minor), 16);
  line += ' ';
  AppendNumber(line, info.stx_ino, 16);
  line += ' ';
  AppendNumber(line, Birth(info), 16);
}

// The undo journal, written as velmor writes it: a record appended to the
// history in the journal directory (both made when missing), one line per
// file with its identity (birth too) queried by name, streamed through the
// one buffer, framed by a header written last and a footer with its
// CRC-32C, then one fdatasync. The history's bytes and the CRC come from
// velmor's own encoders (platform/posix/history_records.h), so that the
// floor writes what velmor writes.
void WriteJournal(int here_fd, int work_fd, const std::vector<char*>& names,
                  const std::string& prefix, int width) {
  int dir = openat(work_fd, "journal",
                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0 && errno == ENOENT) {
    if (mkdirat(work_fd, "journal", 0700) != 0) Fail("mkdir journal");
    dir = openat(work_fd, "journal",
                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    fsync(work_fd);
  }
  if (dir < 0) Fail("open journal directory");
  bool made = false;
  int history = openat(dir, "history", O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (history < 0 && errno == ENOENT) {
    history = openat(dir, "history",
                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    made = true;
  }
  if (history < 0) Fail("open history");
  off_t end = lseek(history, 0, SEEK_END);
  if (end < 0) Fail("seek history");
  if (end == 0) {
    unsigned char header[kHistoryHeaderSize];
    EncodeHistoryHeader(kHistoryHeaderSize, header);
    if (write(history, header, sizeof header) != sizeof header) Fail("history");
    end = kHistoryHeaderSize;
  }
  struct statx here;
  if (statx(here_fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME,
            &here) != 0) {
    Fail("statx .");
  }
  const FileKey key{
      {makedev(here.stx_dev_major, here.stx_dev_minor), here.stx_ino},
      Birth(here)};
  unsigned char header[kRecordHeaderSize];
  EncodeRecordHeader(key, 0, header);
  std::uint32_t crc = 0;
  std::uint64_t length = 0;
  std::size_t used = 0;
  const auto put = [&](const char* bytes, std::size_t size) {
    if (used + size > kBufferSize) {
      WriteAll(history, buffer, used);
      used = 0;
    }
    std::memcpy(buffer + used, bytes, size);
    used += size;
  };
  const auto put_line = [&](const std::string& text) {
    crc = ExtendCrc32c(crc, text.data(), text.size());
    length += text.size();
    put(text.data(), text.size());
  };
  put(reinterpret_cast<const char*>(header), sizeof header);
  std::string line = "velmor undo journal 2\ndirectory ";
  AppendEscaped(line, ".");
  line += "\nidentity ";
  AppendIdentity(line, here);
  line += '\n';
  put_line(line);
  for (std::size_t i = 0; i < names.size(); ++i) {
    struct statx info;
    if (statx(here_fd, names[i], AT_SYMLINK_NOFOLLOW,
              STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
      continue;
    }
    line.clear();
    AppendEscaped(line, names[i]);
    line += ' ';
    AppendEscaped(line, NewName(prefix, width, i + 1, names[i]).c_str());
    line += ' ';
    AppendIdentity(line, info);
    line += ' ';
    AppendNumber(line, info.stx_size);
    line += ' ';
    AppendNumber(line, info.stx_mode & 07777, 8);
    line += '\n';
    put_line(line);
  }
  line = "end ";
  AppendNumber(line, names.size());
  line += '\n';
  put_line(line);
  EncodeRecordHeader(key, length, header);
  unsigned char footer[kRecordFooterSize];
  EncodeRecordFooter(crc, key, length, footer);
  put(reinterpret_cast<const char*>(footer), sizeof footer);
  WriteAll(history, buffer, used);
  if (pwrite(history, header, sizeof header, end) != sizeof header) {
    Fail("write history");
  }
  if (fdatasync(history) != 0) Fail("fdatasync history");
  if (made && fsync(dir) != 0) Fail("fsync journal directory");
  if (close(history) != 0) Fail("close history");
  close(dir);
}

// The staging directory opened afresh for its listing: a handle opened
// before pass 1 need not list the entries made since (btrfs does not).
DIR* OpenStagingListing(int here_fd) {
  const int fd =
      openat(here_fd, kStagingName, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail("open staging");
  DIR* staging = fdopendir(fd);
  if (staging == nullptr) Fail("fdopendir staging");
  return staging;
}

}  // namespace

int main(int argc, char** argv) {
  bool journal = true;
  if (argc > 1 && std::strcmp(argv[argc - 1], "--no-journal") == 0) {
    journal = false;
    --argc;
  }
  const char* work = argc > 1 ? argv[1] : std::getenv("VELMOR_DRIVE_C");
  if (work == nullptr) {
    const char usage[] =
        "usage: floor [WORKDIR] [--no-journal] (or set VELMOR_DRIVE_C)\n";
    WriteAll(2, usage, sizeof usage - 1);
    return 2;
  }
  const int work_fd = open(work, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (work_fd < 0) Fail(work);

  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) Fail("getcwd");
  const char* slash = std::strrchr(cwd, '/');
  const std::string dir_name = slash != nullptr ? slash + 1 : cwd;

  DIR* here = opendir(".");
  if (here == nullptr) Fail("opendir .");
  const int here_fd = dirfd(here);
  WriteList(here, work_fd);
  std::string text;
  std::vector<char*> names;
  ReadList(work_fd, text, names);
  // strcmp compares bytes as unsigned char: plain byte order.
  std::sort(names.begin(), names.end(),
            [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });

  const int width = IndexWidth(names.size());
  const std::string prefix =
      dir_name.substr(0, static_cast<std::size_t>(7 - width));
  if (journal) WriteJournal(here_fd, work_fd, names, prefix, width);
  if (mkdirat(here_fd, kStagingName, 0777) != 0) Fail("mkdir staging");
  const int staging_fd =
      openat(here_fd, kStagingName, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (staging_fd < 0) Fail("open staging");
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string new_name = NewName(prefix, width, i + 1, names[i]);
    Move(here_fd, names[i], staging_fd, new_name.c_str());
  }
  if (unlinkat(work_fd, kListName, 0) != 0) Fail("delete list");

  DIR* staging = OpenStagingListing(here_fd);
  WriteList(staging, work_fd);
  closedir(staging);
  ReadList(work_fd, text, names);
  for (const char* name : names) Move(staging_fd, name, here_fd, name);
  close(staging_fd);
  if (unlinkat(here_fd, kStagingName, AT_REMOVEDIR) != 0) Fail("rmdir staging");
  if (unlinkat(work_fd, kListName, 0) != 0) Fail("delete list");
  closedir(here);
  close(work_fd);
  return 0;
}
