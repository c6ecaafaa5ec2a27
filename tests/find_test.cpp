/*
 * Runs directory searches through DosFindFirst and DosFindNext over real temporary directories and
 * compares what they deliver with what was written there or with what the host's own calls report.
 * Enumerate takes a search to its end and copies out each entry, and Names cuts the copies down to
 * the list that the order checks compare. One FoundEntry carries a search through all its steps,
 * so its fields have to be read before the next step. The Enumeration tests work on one mixed set
 * of entries made anew for each; the other tests build their own directories, and some change them
 * between two steps of a search.
 */
#include "platform/find.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/text_file.h"
#include "tests/support/files.h"

namespace {

// A copy of the fields the tests compare, which outlives the FoundEntry it was taken from.
struct Found {
  std::string name;
  std::uint32_t attributes;
  std::int32_t size;
};

// The default mask also finds names without a dot, such as "b" and "10". An empty directory gives
// an empty list and no failure, since find-first then returns the same code that ends a longer
// search.
std::vector<Found> Enumerate(const std::string& dir, std::uint32_t selector,
                             const char* mask = "*.*") {
  std::vector<Found> found;
  FoundEntry entry;
  APIRET rc = DosFindFirst(MakeText(ZPath(dir) + "\\" + mask), selector, entry);
  while (rc == NO_ERROR) {
    found.push_back(
        {std::string(View(entry.Name)), entry.Attributes, entry.Size});
    rc = DosFindNext(entry);
  }
  // Any other code, such as that of a missing directory, fails the test here but still returns
  // what was found. It has to be EXPECT: a fatal assertion cannot stand in a function that returns
  // a value.
  EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
  return found;
}

// Keeps the order of the listing, so a comparison with its result checks the order as well as the
// names.
std::vector<std::string> Names(const std::vector<Found>& found) {
  std::vector<std::string> names;
  for (const Found& f : found) names.push_back(f.name);
  return names;
}

class Enumeration : public testing::Test {
 protected:
  void SetUp() override {
    // "b" and "B" need a file system that tells case apart. "10" and "9" tell byte order from
    // numeric order, and the last name, which begins with a UTF-8 lead byte, has to sort after all
    // of ASCII.
    for (const char* name :
         {"b", "B", "a.txt", "_x", "Z", "10", "9", "\xc3\x84.jpg"}) {
      WriteFile(dir_ / name, "data");
    }
    WriteFile(dir_ / "empty", "");
    WriteFile(dir_ / ".hidden", "data");
    MakeDir(dir_ / "sub");
    MakeDir(dir_ / ".hiddendir");
    // The links, the fifo and the socket stand in no expected list below, not even the link to a
    // file or the one to a directory: entries of these kinds are to be skipped whatever the
    // selector.
    MakeSymlink("a.txt", dir_ / "link_to_file");
    MakeSymlink("sub", dir_ / "link_to_dir");
    MakeSymlink("nowhere", dir_ / "dangling");
    MakeFifo(dir_ / "fifo");
    MakeSocket(dir_ / "sock");
    // Names with a carriage return, a line feed, the byte 0x1A or a backslash are left out of
    // every listing too. A backslash separates components in the paths given to the services, so
    // such a name could not be told from a path.
    for (const char* name : {"cr\r", "lf\n", "ctrlz\x1a", "back\\slash"}) {
      WriteFile(dir_ / name, "data");
    }
  }
  TempDir dir_;
};

}  // namespace

// With selector 0 neither directories nor dot names appear. The bytes decide the order: '1' is
// 0x31, '9' 0x39, 'B' 0x42, 'Z' 0x5A, '_' 0x5F, 'a' 0x61, and 0xC3 comes last.
TEST_F(Enumeration, OrdinaryFilesInByteOrder) {
  EXPECT_EQ(Names(Enumerate(dir_.path(), 0)),
            (std::vector<std::string>{"10", "9", "B", "Z", "_x", "a.txt", "b",
                                      "empty", "\xc3\x84.jpg"}));
}

// Selector bits add entries and take none away: the ordinary files stay. "." and ".." come with
// the directory bit alone, while ".hiddendir" needs both bits.
TEST_F(Enumeration, DirectoriesWithTheirBitAndHiddenEntriesWithTheirs) {
  EXPECT_EQ(
      Names(Enumerate(dir_.path(), FILE_DIRECTORY)),
      (std::vector<std::string>{".", "..", "10", "9", "B", "Z", "_x", "a.txt",
                                "b", "empty", "sub", "\xc3\x84.jpg"}));
  EXPECT_EQ(Names(Enumerate(dir_.path(), FILE_DIRECTORY | FILE_HIDDEN)),
            (std::vector<std::string>{".", "..", ".hidden", ".hiddendir", "10",
                                      "9", "B", "Z", "_x", "a.txt", "b",
                                      "empty", "sub", "\xc3\x84.jpg"}));
}

TEST(EnumerationOrder, AnyOrderTheDirectoryKeepsListsInByteOrder) {
  // Directories list in creation order, in its reverse (tmpfs), or hashed;
  // names below the dot list before "." and "..".
  std::vector<std::string> sorted;
  // Three digits throughout, so that byte order is also the order of the numbers.
  for (int i = 100; i < 160; ++i) sorted.push_back("f" + std::to_string(i));
  // '!', '$' and '-' (0x21, 0x24, 0x2D) are all below '.' (0x2E), which is why the expected list
  // has "." and ".." at index 3 and not at the front.
  sorted.insert(sorted.begin(), {"!first", "$&$QX$&$", "-dash"});
  sorted.push_back("~last");
  const auto reversed = [](std::vector<std::string> names) {
    std::reverse(names.begin(), names.end());
    return names;
  };
  std::vector<std::string> interleaved;
  for (std::size_t i = 0; i < sorted.size(); i += 2) {
    interleaved.push_back(sorted[i]);
  }
  for (std::size_t i = 1; i < sorted.size(); i += 2) {
    interleaved.push_back(sorted[i]);
  }
  std::vector<std::string> newest_first = reversed(sorted);
  // Moves the last two names of the reversed list, the two smallest, to its front: a descending
  // run that does not begin with the largest name.
  std::rotate(newest_first.begin(), newest_first.end() - 2, newest_first.end());
  std::vector<std::string> shuffled = sorted;
  // A fixed seed, so that a failure comes back on the next run.
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(15));
  std::vector<std::string> expected = sorted;
  expected.insert(expected.begin() + 3, {".", ".."});
  // The temporary directory's file system, and tmpfs where there is one.
  TempDir local;
  std::vector<std::string> bases = {local.path()};
  // mkdtemp writes the name it chose into this array, so it cannot be a pointer to a literal.
  // Where the directory cannot be made, the test goes on with the first base alone.
  char shm[] = "/dev/shm/velmor-test-XXXXXX";
  if (mkdtemp(shm) != nullptr) bases.push_back(shm);
  int number = 0;
  for (const std::string& base : bases) {
    for (const std::vector<std::string>& made :
         {sorted, reversed(sorted), newest_first, interleaved, shuffled}) {
      // The number runs on across the bases. Each order of creation needs a new directory, as one
      // used before would keep traces of the earlier order.
      const std::string dir = base + "/order-" + std::to_string(++number);
      MakeDir(dir);
      for (const std::string& name : made) WriteFile(dir + "/" + name, "data");
      EXPECT_EQ(Names(Enumerate(dir, FILE_DIRECTORY | FILE_HIDDEN)), expected)
          << dir;
    }
  }
  // No TempDir owns the second base, so it is removed by hand; with one base, back() would be the
  // directory that local owns.
  if (bases.size() > 1) std::filesystem::remove_all(bases.back());
}

// FIND_AS_LISTED: the same entries, judged alike, in the order the host
// lists them (readdir's), "." and ".." among them.
TEST_F(Enumeration, AsListedTheSameEntriesInTheHostsOrder) {
  std::vector<std::string> host_order;
  // The deleter closes the directory also when an assertion leaves the test early.
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(
      opendir(dir_.path().c_str()), closedir);
  ASSERT_NE(listing, nullptr);
  const std::vector<Found> sorted =
      Enumerate(dir_.path(), FILE_DIRECTORY | FILE_HIDDEN);
  std::vector<std::string> kept = Names(sorted);
  while (const dirent* item = readdir(listing.get())) {
    // readdir also gives the links, the fifo and the odd names, so only what the sorted listing
    // kept goes into the expected order.
    if (std::find(kept.begin(), kept.end(), item->d_name) != kept.end()) {
      host_order.push_back(item->d_name);
    }
  }
  const std::vector<Found> as_listed =
      Enumerate(dir_.path(), FILE_DIRECTORY | FILE_HIDDEN | FIND_AS_LISTED);
  EXPECT_EQ(Names(as_listed), host_order);
  for (const Found& f : as_listed) {
    const auto same =
        std::find_if(sorted.begin(), sorted.end(),
                     [&f](const Found& s) { return s.name == f.name; });
    // Fatal, because the next lines dereference the iterator.
    ASSERT_NE(same, sorted.end()) << f.name;
    EXPECT_EQ(f.attributes, same->attributes) << f.name;
    EXPECT_EQ(f.size, same->size) << f.name;
  }
}

TEST_F(Enumeration, SizesAndAttributes) {
  // Takes away every write bit, which makes "b" the one file expected to be read-only.
  chmod((dir_ / "b").c_str(), 0444);
  for (const Found& f : Enumerate(dir_.path(), FILE_DIRECTORY | FILE_HIDDEN)) {
    SCOPED_TRACE(f.name);
    if (f.name == "sub" || f.name == "." || f.name == ".." ||
        f.name == ".hiddendir") {
      // Directories have to show size 0, whatever size the host gives them.
      EXPECT_EQ(f.size, 0);
      EXPECT_NE(f.attributes & FILE_DIRECTORY, 0u);
    } else if (f.name == "empty") {
      EXPECT_EQ(f.size, 0);
      // Compared whole and not bit by bit: a plain writable file has the archive bit and no other.
      EXPECT_EQ(f.attributes, FILE_ARCHIVED);
    } else {
      EXPECT_EQ(f.size, 4);
      EXPECT_EQ(f.attributes & FILE_DIRECTORY, 0u);
      EXPECT_EQ((f.attributes & FILE_READONLY) != 0, f.name == "b");
      EXPECT_EQ((f.attributes & FILE_HIDDEN) != 0, f.name == ".hidden");
    }
  }
}

TEST_F(Enumeration, PatternInTheLastComponentOnly) {
  EXPECT_EQ(Names(Enumerate(dir_.path(), 0, "*.txt")),
            (std::vector<std::string>{"a.txt"}));
  // "?" stands for exactly one character, so "10" and "_x" are left out.
  EXPECT_EQ(Names(Enumerate(dir_.path(), 0, "?")),
            (std::vector<std::string>{"9", "B", "Z", "b"}));
}

TEST(EnumerationLimits, HugeFilesAreNeverReportedEmptyOrNegative) {
  TempDir dir;
  // Each size goes wrong in its own way if cut to 32 bits: 3 GiB would turn negative, 4 GiB would
  // become 0, and one byte more would become 1. The listing has to give INT32_MAX, 2147483647, for
  // all three.
  for (const auto& [name, size] : {std::pair{"3gib", 3LL << 30},
                                   {"4gib", 4LL << 30},
                                   {"4gib_plus_1", (4LL << 30) + 1}}) {
    const int fd = open((dir / name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0) << "sparse file";
    close(fd);
  }
  for (const Found& f : Enumerate(dir.path(), 0))
    EXPECT_EQ(f.size, INT32_MAX) << f.name;
}

// The journal records a file as the listing saw it, and pass 1 checks it
// with the identity service: both must tell the same of one file.
TEST(EnumerationLimits, AnEntryTellsWhatItsIdentityTells) {
  TempDir dir;
  // The modes are set with chmod below, since the umask would take bits from a mode given at
  // creation. 07751 also has the set-user, set-group and sticky bits, which HostMode has to keep.
  const std::pair<const char*, mode_t> files[] = {
      {"plain", 0644}, {"locked", 0400}, {"odd", 07751}};
  for (const auto& [name, mode] : files) {
    WriteFile(dir / name, "data");
    ASSERT_EQ(chmod((dir / name).c_str(), mode), 0);
  }
  const int fd = open((dir / "5gib").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 5LL << 30), 0) << "sparse file";
  // The access time is left alone. The modification time is -1 s plus 5 ns, so Modified has to be
  // -1000000000 + 5 = -999999995: the nanoseconds count forward even before the epoch.
  const timespec times[2] = {{0, UTIME_OMIT}, {-1, 5}};  // before the epoch
  ASSERT_EQ(futimens(fd, times), 0);
  close(fd);

  FoundEntry entry;
  APIRET rc = DosFindFirst(MakeText(ZPath(dir.path()) + "\\*.*"), 0, entry);
  int seen = 0;
  while (rc == NO_ERROR) {
    const std::string name(View(entry.Name));
    FileIdentity identity;
    ASSERT_EQ(DosQueryPathIdentity(MakeText(ZPath(dir / name)), identity),
              NO_ERROR);
    struct stat info;
    ASSERT_EQ(lstat((dir / name).c_str(), &info), 0);
    EXPECT_EQ(entry.Key, identity.Key) << name;
    EXPECT_EQ(entry.ExactSize, identity.Size) << name;
    EXPECT_EQ(entry.HostMode, identity.HostMode) << name;
    EXPECT_EQ(entry.Modified,
              static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                  info.st_mtim.tv_nsec)
        << name;
    ++seen;
    rc = DosFindNext(entry);
  }
  EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
  // Without this count, a search that ended early would pass with entries never compared.
  EXPECT_EQ(seen, 4);
}

TEST(EnumerationLimits, EndsWith18AndAFailedStepKeepsTheEntry) {
  TempDir dir;
  FoundEntry entry;
  // In an empty directory find-first itself gives the code that otherwise ends a search.
  EXPECT_EQ(DosFindFirst(MakeText(ZPath(dir.path()) + "\\*.*"), 0, entry),
            ERROR_NO_MORE_FILES);
  WriteFile(dir / "only", "x");
  ASSERT_EQ(DosFindFirst(MakeText(ZPath(dir.path()) + "\\*.*"), 0, entry),
            NO_ERROR);
  EXPECT_EQ(View(entry.Name), "only");
  // The step past the last entry fails but leaves name and size as they were. The step after it
  // must fail too, with whatever code.
  EXPECT_EQ(DosFindNext(entry), ERROR_NO_MORE_FILES);
  EXPECT_EQ(View(entry.Name), "only");
  EXPECT_EQ(entry.Size, 1);
  EXPECT_NE(DosFindNext(entry), NO_ERROR) << "the search is closed";
  EXPECT_NE(DosFindFirst(MakeText(ZPath(dir / "missing") + "\\*.*"), 0, entry),
            NO_ERROR);
}

TEST(EnumerationLimits, AnEntryOnAnotherFileSystemHasItsOwnIdentity) {
  // What the listing keeps of an entry holds a device only where it is not
  // the directory's: a file system mounted on a subdirectory.
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  TempDir dir;
  WriteFile(dir / "file", "twelve bytes");
  std::filesystem::create_directory(dir / "mounted");
  ASSERT_EQ(mount("tmpfs", (dir / "mounted").c_str(), "tmpfs", 0, ""), 0)
      << std::strerror(errno);
  struct stat file, mounted;
  ASSERT_EQ(stat((dir / "file").c_str(), &file), 0);
  ASSERT_EQ(stat((dir / "mounted").c_str(), &mounted), 0);
  // With equal devices the test would prove nothing.
  ASSERT_NE(file.st_dev, mounted.st_dev);
  FoundEntry entry;
  std::vector<std::pair<std::string, FileId>> ids;
  for (APIRET rc = DosFindFirst(MakeText(ZPath(dir.path()) + "\\*.*"),
                                FILE_DIRECTORY, entry);
       rc == NO_ERROR; rc = DosFindNext(entry)) {
    ids.emplace_back(View(entry.Name), entry.Key.Id);
    if (View(entry.Name) == "file") {
      EXPECT_EQ(entry.Size, 12);
      EXPECT_EQ(entry.Attributes, FILE_ARCHIVED);
    }
  }
  // Unmounted before the checks below, so that a failure among them leaves no mount in the
  // directory to be removed.
  umount2((dir / "mounted").c_str(), MNT_DETACH);
  const auto id = [](const struct stat& info) {
    return FileId{static_cast<std::uint64_t>(info.st_dev),
                  static_cast<std::uint64_t>(info.st_ino)};
  };
  ASSERT_EQ(ids.size(), 4u);  // ".", "..", "file", "mounted"
  EXPECT_EQ(ids[2], std::make_pair(std::string("file"), id(file)));
  // stat saw the root of the mounted tmpfs. On Linux readdir gives the inode of the directory
  // underneath, so an identity put together from that number and the parent's device would fail
  // here.
  EXPECT_EQ(ids[3], std::make_pair(std::string("mounted"), id(mounted)));
}

TEST(EnumerationLimits, AnEntryIsDeliveredAsListedUntilThisProgramChangesOne) {
  // The listing judges every entry at find-first, as a find buffer filled
  // then would; once a service of this program has changed an entry, the
  // entries still to come are judged afresh.
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> change;  // after find-first
    std::vector<std::string> delivered;          // after "a"
    // Checked when "c" is delivered, which happens in every case. A chmod from outside is not to
    // show, while the same change through DosSetPathInfo adds FILE_READONLY.
    std::uint32_t c_attributes;
  } const cases[] = {
      {"removed by another program",
       [](const TempDir& dir) { unlink((dir / "b").c_str()); },
       {"b", "c"},
       FILE_ARCHIVED},
      {"made read-only by another program",
       [](const TempDir& dir) { chmod((dir / "c").c_str(), 0444); },
       {"b", "c"},
       FILE_ARCHIVED},
      {"removed through this program",
       [](const TempDir& dir) {
         EXPECT_EQ(DosDelete(MakeText(ZPath(dir.path()) + "\\b")), NO_ERROR);
       },
       {"c"},
       FILE_ARCHIVED},
      {"made read-only through this program",
       [](const TempDir& dir) {
         EXPECT_EQ(
             DosSetPathInfo(MakeText(ZPath(dir.path()) + "\\c"), FILE_READONLY),
             NO_ERROR);
       },
       {"b", "c"},
       FILE_READONLY | FILE_ARCHIVED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const char* name : {"a", "b", "c"}) WriteFile(dir / name, "x");
    FoundEntry entry;
    ASSERT_EQ(DosFindFirst(MakeText(ZPath(dir.path()) + "\\*.*"), 0, entry),
              NO_ERROR);
    EXPECT_EQ(View(entry.Name), "a");
    // The search stands on "a" with "b" and "c" still to come, so the change meets entries already
    // listed but not delivered.
    c.change(dir);
    std::vector<std::string> delivered;
    while (DosFindNext(entry) == NO_ERROR) {
      delivered.emplace_back(View(entry.Name));
      if (delivered.back() == "c") {
        EXPECT_EQ(entry.Attributes, c.c_attributes);
      }
    }
    EXPECT_EQ(delivered, c.delivered);
  }
}

TEST(DeliveredEntry, AnEntryChangedAfterItsDeliveryIsAskedAfresh) {
  // The attribute query answers the entry just delivered from what the
  // enumeration learnt; each service that changes an entry ends that.
  struct Change {
    const char* what;
    mode_t mode;  // of the file delivered
    std::function<void()> change;
    APIRET rc;
    std::uint32_t attributes;
  };
  TempDir dir;
  auto file = std::make_unique<TextFile>();
  const Change changes[] = {
      {"read-only set", 0644,
       [] {
         EXPECT_EQ(DosSetPathInfo(MakeText("a"), FILE_READONLY), NO_ERROR);
       },
       NO_ERROR, FILE_READONLY | FILE_ARCHIVED},
      {"moved away", 0644,
       [] { EXPECT_EQ(DosMove(MakeText("a"), MakeText("b")), NO_ERROR); },
       ERROR_FILE_NOT_FOUND, 0},
      {"deleted", 0644, [] { EXPECT_EQ(DosDelete(MakeText("a")), NO_ERROR); },
       ERROR_FILE_NOT_FOUND, 0},
      {"replaced by a directory", 0644,
       [] {
         EXPECT_EQ(DosDelete(MakeText("a")), NO_ERROR);
         EXPECT_EQ(DosCreateDir(MakeText("a")), NO_ERROR);
       },
       NO_ERROR, FILE_DIRECTORY},
      {"rewritten as a text file, by a path on drive Z:", 0444,
       [&] {
         // The search and the query name the file "a", while this change goes by its full path on
         // Z:, so what is remembered has to end whichever way the file is named. The file starts
         // read-only and is expected to be writable afterwards.
         TextAssign(*file, Z(dir / "a"));
         EXPECT_EQ(TextRewrite(*file), NO_ERROR);
         EXPECT_EQ(TextClose(*file), NO_ERROR);
       },
       NO_ERROR, FILE_ARCHIVED},
  };
  // The changes and queries use bare names, which are resolved from the working directory.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    // A case may leave "a" as a directory, or a file "b"; remove_all takes either and does not
    // mind a missing one.
    std::filesystem::remove_all(dir / "a");
    std::filesystem::remove_all(dir / "b");
    WriteFile(dir / "a", "data");
    chmod((dir / "a").c_str(), c.mode);
    FoundEntry entry;
    ASSERT_EQ(DosFindFirst(MakeText("*.*"), 0, entry), NO_ERROR);
    ASSERT_EQ(View(entry.Name), "a");
    c.change();
    // Set to 0 for each case, as the two cases that end in ERROR_FILE_NOT_FOUND expect 0 here.
    std::uint32_t attributes = 0;
    EXPECT_EQ(DosQueryPathInfo(MakeText("a"), attributes), c.rc);
    EXPECT_EQ(attributes, c.attributes);
    // The search was never taken to its end, so it is still open, and closing it has to work even
    // though its entry is changed or gone.
    EXPECT_EQ(DosFindClose(entry), NO_ERROR);
  }
  // Leaves the directory before dir goes out of scope and the tests that follow are run.
  ASSERT_EQ(chdir("/"), 0);
}
