// The floor in C: floor.cpp's renumbering and undo journal with nothing of
// C++ in the process, so that a run of a small folder, which is mostly the
// process's start, is measured against what a C program pays to start. It
// writes the same history record as velmor, byte for byte (velmor --undo
// takes a run of it back), framed and checksummed here, as C cannot call
// velmor's encoders (platform/posix/history_records.h says the layout).
// One difference in calls from floor.cpp: a record is built whole in memory
// and written with one write, its header not patched after by a pwrite.
//
// Usage:
//   floor_c [WORKDIR]             renumber the current directory, as floor
//   floor_c --tree ROOT [WORKDIR] renumber every directory of the tree ROOT
// WORKDIR defaults to $VELMOR_DRIVE_C. The tree floor walks ROOT first (no
// hidden directory, no staging directory, no link), then takes the
// directories with files kBatch at a time: each one's listing and list
// file, then every record of the batch appended to the history with one
// write and made durable with one fdatasync, then each one's moves. A
// directory's record is thus durable before its first move, as in a run.
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

enum { kBufferSize = 32760, kBatch = 64 };
static const char kStagingName[] = "$&$QX$&$";
static const char kHex[] = "0123456789ABCDEF";

// One buffer for every list write and read, the size velmor's text files
// use, so the floor makes the same number of read and write calls.
static char buffer[kBufferSize];

static void Fail(const char* what) {
  perror(what);
  exit(1);
}

static void* Grow(void* p, size_t size) {
  p = realloc(p, size);
  if (p == NULL) Fail("realloc");
  return p;
}

static void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t done = write(fd, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      Fail("write");
    }
    data += done;
    size -= (size_t)done;
  }
}

// Bytes that grow: a record or the text of a list.
typedef struct {
  char* data;
  size_t size, capacity;
} Bytes;

static void Put(Bytes* b, const void* data, size_t size) {
  if (b->size + size > b->capacity) {
    b->capacity = 2 * (b->size + size) + 256;
    b->data = Grow(b->data, b->capacity);
  }
  memcpy(b->data + b->size, data, size);
  b->size += size;
}

static void PutChar(Bytes* b, char c) { Put(b, &c, 1); }

// --- CRC-32C, by slicing eight bytes at a time, as velmor checks it -------

static uint32_t crc_tables[8][256];

static void MakeCrcTables(void) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ ((crc & 1) ? 0x82F63B78 : 0);
    crc_tables[0][i] = crc;
  }
  for (int t = 1; t < 8; ++t) {
    for (int i = 0; i < 256; ++i) {
      const uint32_t previous = crc_tables[t - 1][i];
      crc_tables[t][i] = (previous >> 8) ^ crc_tables[0][previous & 0xFF];
    }
  }
}

static uint32_t ExtendCrc32c(uint32_t crc, const void* bytes, size_t count) {
  const unsigned char* p = bytes;
  crc = ~crc;
  while (count >= 8) {
    const uint32_t low = crc ^ ((uint32_t)p[0] | (uint32_t)p[1] << 8 |
                                (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
    crc = crc_tables[7][low & 0xFF] ^ crc_tables[6][(low >> 8) & 0xFF] ^
          crc_tables[5][(low >> 16) & 0xFF] ^ crc_tables[4][low >> 24] ^
          crc_tables[3][p[4]] ^ crc_tables[2][p[5]] ^ crc_tables[1][p[6]] ^
          crc_tables[0][p[7]];
    p += 8;
    count -= 8;
  }
  while (count-- > 0) crc = (crc >> 8) ^ crc_tables[0][(crc ^ *p++) & 0xFF];
  return ~crc;
}

// --- the history's frame ---------------------------------------------------

enum {
  kHistoryHeaderSize = 16,
  kRecordHeaderSize = 40,
  kRecordFooterSize = 16
};

typedef struct {
  uint64_t device, inode, birth;
} Key;

static void PutLittle(unsigned char* p, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) p[i] = (unsigned char)(value >> (8 * i));
}

static void EncodeRecordHeader(const Key* key, uint64_t length,
                               unsigned char header[kRecordHeaderSize]) {
  memset(header, 0, kRecordHeaderSize);
  memcpy(header, "RUNL", 4);
  PutLittle(header + 8, length, 8);
  PutLittle(header + 16, key->device, 8);
  PutLittle(header + 24, key->inode, 8);
  PutLittle(header + 32, key->birth, 8);
}

// The record's frame around its lines, which start kRecordHeaderSize bytes
// after start in record.
static void FrameRecord(Bytes* record, size_t start, const Key* key) {
  unsigned char* header = (unsigned char*)record->data + start;
  const uint64_t length = record->size - start - kRecordHeaderSize;
  uint32_t crc = ExtendCrc32c(0, header + kRecordHeaderSize, length);
  EncodeRecordHeader(key, length, header);
  crc = ExtendCrc32c(crc, header + 8, kRecordHeaderSize - 8);
  unsigned char footer[kRecordFooterSize] = {0};
  PutLittle(footer, crc, 4);
  memcpy(footer + 4, "END", 4);
  PutLittle(footer + 8, length + kRecordHeaderSize + kRecordFooterSize, 8);
  Put(record, footer, sizeof footer);
}

// --- the journal's lines ---------------------------------------------------

// %XX for every byte outside 0x21..0x7E and for "%", as velmor's journal.
static void PutEscaped(Bytes* line, const char* name) {
  for (const unsigned char* c = (const unsigned char*)name; *c != 0; ++c) {
    if (*c < 0x21 || *c > 0x7E || *c == '%') {
      const char escaped[3] = {'%', kHex[*c >> 4], kHex[*c & 0x0F]};
      Put(line, escaped, 3);
    } else {
      PutChar(line, (char)*c);
    }
  }
}

static void PutNumber(Bytes* line, uint64_t number, unsigned base) {
  char digits[32];
  char* p = digits + sizeof digits;
  do {
    *--p = kHex[number % base];
    number /= base;
  } while (number != 0);
  Put(line, p, (size_t)(digits + sizeof digits - p));
}

static uint64_t Birth(const struct statx* info) {
  return (info->stx_mask & STATX_BTIME) == 0
             ? 0
             : (uint64_t)info->stx_btime.tv_sec * 1000000000 +
                   info->stx_btime.tv_nsec;
}

static void PutIdentity(Bytes* line, const struct statx* info) {
  PutNumber(line, makedev(info->stx_dev_major, info->stx_dev_minor), 16);
  PutChar(line, ' ');
  PutNumber(line, info->stx_ino, 16);
  PutChar(line, ' ');
  PutNumber(line, Birth(info), 16);
}

// --- one directory ---------------------------------------------------------

typedef struct {
  const char* path;  // as the journal names it
  int fd;
  DIR* listing;
  char list_name[32];
  char* text;  // the list file read back; names point into it
  char** names;
  size_t count;
  char prefix[8];
  int width;
} Folder;

// Writes the names of the regular non-empty files of dir to the list file.
static void WriteList(DIR* dir, int work_fd, const char* list_name) {
  const int list = openat(work_fd, list_name,
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (list < 0) Fail("create list");
  size_t used = 0;
  const struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    struct stat info;
    if (fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_size == 0) continue;
    const size_t length = strlen(name);
    if (used + length + 2 > kBufferSize) {
      WriteAll(list, buffer, used);
      used = 0;
    }
    memcpy(buffer + used, name, length);
    used += length;
    buffer[used++] = '\r';
    buffer[used++] = '\n';
  }
  WriteAll(list, buffer, used);
  if (close(list) != 0) Fail("close list");
}

// Reads the list file back whole and points the folder's names at its
// lines, each ended in place by a NUL where its CR stood.
static void ReadList(int work_fd, Folder* folder) {
  const int list = openat(work_fd, folder->list_name, O_RDONLY | O_CLOEXEC);
  if (list < 0) Fail("open list");
  Bytes text = {folder->text, 0, 0};
  for (;;) {
    const ssize_t got = read(list, buffer, kBufferSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail("read list");
    }
    if (got == 0) break;
    Put(&text, buffer, (size_t)got);
  }
  close(list);
  PutChar(&text, '\n');  // a last line, and room for its NUL
  folder->text = text.data;
  folder->names = Grow(folder->names, (text.size / 2 + 1) * sizeof(char*));
  folder->count = 0;
  size_t line = 0;
  for (size_t i = 0; i < text.size; ++i) {
    if (text.data[i] != '\r' && text.data[i] != '\n') continue;
    if (i > line) folder->names[folder->count++] = text.data + line;
    text.data[i] = '\0';
    line = i + 1;
  }
}

// strcmp compares bytes as unsigned char: plain byte order.
static int CompareNames(const void* a, const void* b) {
  return strcmp(*(char* const*)a, *(char* const*)b);
}

// Digits of the index: enough for the count, at most five.
static int IndexWidth(size_t count) {
  int width = 1;
  for (size_t limit = 10; width < 5 && count >= limit; limit *= 10) ++width;
  return width;
}

// Cut directory name, underscore, padded index, dot, old extension.
static void NewName(const Folder* folder, size_t index, const char* old_name,
                    char* name, size_t size) {
  const char* dot = strrchr(old_name, '.');
  snprintf(name, size, "%s_%0*zu.%s", folder->prefix, folder->width, index,
           dot != NULL ? dot + 1 : "");
}

// Lists the folder into its list file and reads it back sorted.
static void ScanFolder(int parent_fd, int work_fd, Folder* folder) {
  folder->fd =
      openat(parent_fd, folder->path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder->fd < 0) Fail(folder->path);
  folder->listing = fdopendir(dup(folder->fd));
  if (folder->listing == NULL) Fail("fdopendir");
  WriteList(folder->listing, work_fd, folder->list_name);
  ReadList(work_fd, folder);
  qsort(folder->names, folder->count, sizeof(char*), CompareNames);
  folder->width = IndexWidth(folder->count);
}

// The folder's journal as velmor writes it, appended to record.
static void PutJournal(Bytes* record, const Folder* folder) {
  struct statx here;
  if (statx(folder->fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME,
            &here) != 0) {
    Fail("statx");
  }
  const Key key = {makedev(here.stx_dev_major, here.stx_dev_minor),
                   here.stx_ino, Birth(&here)};
  const size_t start = record->size;
  unsigned char header[kRecordHeaderSize] = {0};
  Put(record, header, sizeof header);
  static const char kVersion[] = "velmor undo journal 2\ndirectory ";
  Put(record, kVersion, sizeof kVersion - 1);
  PutEscaped(record, folder->path);
  static const char kIdentity[] = "\nidentity ";
  Put(record, kIdentity, sizeof kIdentity - 1);
  PutIdentity(record, &here);
  PutChar(record, '\n');
  for (size_t i = 0; i < folder->count; ++i) {
    struct statx info;
    if (statx(folder->fd, folder->names[i], AT_SYMLINK_NOFOLLOW,
              STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
      continue;
    }
    char new_name[300];
    NewName(folder, i + 1, folder->names[i], new_name, sizeof new_name);
    PutEscaped(record, folder->names[i]);
    PutChar(record, ' ');
    PutEscaped(record, new_name);
    PutChar(record, ' ');
    PutIdentity(record, &info);
    PutChar(record, ' ');
    PutNumber(record, info.stx_size, 10);
    PutChar(record, ' ');
    PutNumber(record, info.stx_mode & 07777, 8);
    PutChar(record, '\n');
  }
  Put(record, "end ", 4);
  PutNumber(record, folder->count, 10);
  PutChar(record, '\n');
  FrameRecord(record, start, &key);
}

// Appends the records to the history in the journal directory (both made
// when missing) with one write, and makes them durable with one fdatasync.
static void AppendToHistory(int work_fd, const Bytes* records) {
  int dir = openat(work_fd, "journal",
                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0 && errno == ENOENT) {
    if (mkdirat(work_fd, "journal", 0700) != 0) Fail("mkdir journal");
    dir = openat(work_fd, "journal",
                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    fsync(work_fd);
  }
  if (dir < 0) Fail("open journal directory");
  int made = 0;
  int history = openat(dir, "history", O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (history < 0 && errno == ENOENT) {
    history = openat(dir, "history",
                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    made = 1;
  }
  if (history < 0) Fail("open history");
  const off_t end = lseek(history, 0, SEEK_END);
  if (end < 0) Fail("seek history");
  if (end == 0) {
    unsigned char header[kHistoryHeaderSize];
    memcpy(header, "velmorH2", 8);
    PutLittle(header + 8, kHistoryHeaderSize, 8);
    WriteAll(history, (const char*)header, sizeof header);
  }
  WriteAll(history, records->data, records->size);
  if (fdatasync(history) != 0) Fail("fdatasync history");
  if (made && fsync(dir) != 0) Fail("fsync journal directory");
  if (close(history) != 0) Fail("close history");
  close(dir);
}

// The move forms a file system may refuse, each given up after its first
// refusal, as velmor remembers them for the run.
static int no_replace_refused = 0;
static int link_refused = 0;

static void Move(int from_dir, const char* from, int to_dir, const char* to) {
  if (!no_replace_refused) {
    if (renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) Fail(from);
    no_replace_refused = 1;
  }
  if (!link_refused) {
    if (linkat(from_dir, from, to_dir, to, 0) == 0) {
      if (unlinkat(from_dir, from, 0) != 0) Fail(from);
      return;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) Fail(from);
    link_refused = 1;
  }
  struct stat info;
  if (fstatat(to_dir, to, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    Fail(to);
  }
  if (errno != ENOENT) Fail(to);
  if (renameat(from_dir, from, to_dir, to) != 0) Fail(from);
}

// Both passes through the staging directory, and the clean-up.
static void MoveFolder(int work_fd, Folder* folder) {
  if (mkdirat(folder->fd, kStagingName, 0777) != 0) Fail("mkdir staging");
  const int staging_fd =
      openat(folder->fd, kStagingName, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (staging_fd < 0) Fail("open staging");
  char new_name[300];
  for (size_t i = 0; i < folder->count; ++i) {
    NewName(folder, i + 1, folder->names[i], new_name, sizeof new_name);
    Move(folder->fd, folder->names[i], staging_fd, new_name);
  }
  if (unlinkat(work_fd, folder->list_name, 0) != 0) Fail("delete list");
  // Opened afresh: a handle opened before pass 1 need not list the entries
  // made since (btrfs does not).
  DIR* staging = fdopendir(
      openat(folder->fd, kStagingName, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (staging == NULL) Fail("open staging");
  WriteList(staging, work_fd, folder->list_name);
  closedir(staging);
  ReadList(work_fd, folder);
  for (size_t i = 0; i < folder->count; ++i) {
    Move(staging_fd, folder->names[i], folder->fd, folder->names[i]);
  }
  close(staging_fd);
  if (unlinkat(folder->fd, kStagingName, AT_REMOVEDIR) != 0)
    Fail("rmdir staging");
  if (unlinkat(work_fd, folder->list_name, 0) != 0) Fail("delete list");
  closedir(folder->listing);
  close(folder->fd);
}

// The name's last component, cut to what the index leaves of 7 characters.
static void SetPrefix(Folder* folder, const char* path) {
  const char* slash = strrchr(path, '/');
  const char* name = slash != NULL ? slash + 1 : path;
  snprintf(folder->prefix, sizeof folder->prefix, "%.*s", 7 - folder->width,
           name);
}

static int RenumberHere(int work_fd) {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == NULL) Fail("getcwd");
  Folder folder = {.path = "."};
  strcpy(folder.list_name, "floor.lst");
  ScanFolder(AT_FDCWD, work_fd, &folder);
  SetPrefix(&folder, cwd);
  Bytes record = {0};
  PutJournal(&record, &folder);
  AppendToHistory(work_fd, &record);
  MoveFolder(work_fd, &folder);
  return 0;
}

// --- the tree --------------------------------------------------------------

typedef struct {
  char** paths;
  size_t count, capacity;
} Paths;

// Collects path and every directory below it, parents first.
static void Walk(int root_fd, const char* path, Paths* out) {
  if (out->count == out->capacity) {
    out->capacity = 2 * out->capacity + 64;
    out->paths = Grow(out->paths, out->capacity * sizeof(char*));
  }
  out->paths[out->count++] = strdup(path);
  const int fd =
      openat(root_fd, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) Fail(path);
  DIR* dir = fdopendir(fd);
  if (dir == NULL) Fail(path);
  const struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    if (entry->d_name[0] == '.' || strcmp(entry->d_name, kStagingName) == 0)
      continue;
    struct stat info;
    if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(info.st_mode)) continue;
    char child[4096];
    snprintf(child, sizeof child, "%s/%s", path, entry->d_name);
    Walk(root_fd, child, out);
  }
  closedir(dir);
}

static int RenumberTree(const char* root, int work_fd) {
  const int root_fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) Fail(root);
  Paths tree = {0};
  Walk(root_fd, ".", &tree);
  static Folder batch[kBatch];
  Bytes records = {0};
  size_t next = 0;
  while (next < tree.count) {
    size_t held = 0;
    records.size = 0;
    // Folders without files make no record and no staging directory.
    while (held < kBatch && next < tree.count) {
      Folder* folder = &batch[held];
      folder->path = tree.paths[next++];
      snprintf(folder->list_name, sizeof folder->list_name, "floor%zu.lst",
               held);
      ScanFolder(root_fd, work_fd, folder);
      if (folder->count == 0) {
        unlinkat(work_fd, folder->list_name, 0);
        closedir(folder->listing);
        close(folder->fd);
        continue;
      }
      SetPrefix(folder, strcmp(folder->path, ".") == 0 ? root : folder->path);
      PutJournal(&records, folder);
      ++held;
    }
    if (held == 0) break;
    AppendToHistory(work_fd, &records);
    for (size_t i = 0; i < held; ++i) MoveFolder(work_fd, &batch[i]);
  }
  close(root_fd);
  return 0;
}

int main(int argc, char** argv) {
  const char* tree = NULL;
  int arg = 1;
  if (argc > 2 && strcmp(argv[1], "--tree") == 0) {
    tree = argv[2];
    arg = 3;
  }
  const char* work = argc > arg ? argv[arg] : getenv("VELMOR_DRIVE_C");
  if (work == NULL) {
    static const char usage[] =
        "usage: floor_c [--tree ROOT] [WORKDIR] (or set VELMOR_DRIVE_C)\n";
    WriteAll(2, usage, sizeof usage - 1);
    return 2;
  }
  const int work_fd = open(work, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (work_fd < 0) Fail(work);
  MakeCrcTables();
  return tree != NULL ? RenumberTree(tree, work_fd) : RenumberHere(work_fd);
}
