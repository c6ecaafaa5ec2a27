// Files and directories for tests: a temporary directory of a test's own,
// and the small helpers that plant and read the entries in it.
//
//   TempDir            a fresh directory under $TMPDIR (or /tmp), by its real
//                      path, removed with all it holds
//   WriteFile ...      plant regular files, directories, links, fifos and
//                      sockets; read contents, modes and listings back
//   NestedDirs         the directories of a tree, in walk order
//   FixedDirMode ...   what a file system shows of modes and names
//   kStaging ...       the names velmor gives its own entries
//   ZPath, Z           the OS/2 form of a host path, on drive Z:
//   FileFlags          immutable and append-only files (chattr), taken off
//                      again at the end
#ifndef VELMOR_TESTS_SUPPORT_FILES_H_
#define VELMOR_TESTS_SUPPORT_FILES_H_

#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kStaging[] = "$&$QX$&$";
inline constexpr char kListName[] = "$$prot$$.txt";          // work file on C:
inline constexpr char kReadOnlyListName[] = "$$read$$.txt";  // work file on C:
inline constexpr char kJournalDir[] = "journal";  // undo journals, on C:
// An empty file a move's probe makes and removes in the staging directory.
inline constexpr char kScratchPrefix[] = ".velmor-probe.";
// The name a fallback move gives an old name in the staging directory
// while it takes it out of the way; the run never lists it.
inline constexpr char kAsideScratchPrefix[] = ".velmor-aside.";

// A fresh directory under $TMPDIR (or /tmp), removed with all it holds. Its
// path is a real path, the one a run in it sees.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

void WriteFile(const std::string& path, std::string_view content);
std::string ReadFile(const std::string& path);
void MakeDir(const std::string& path);
void MakeSymlink(const std::string& target, const std::string& path);
void MakeFifo(const std::string& path);
// A socket bound at path; throws where it cannot be, a path too long for a
// socket's address among the reasons (SocketPathFits tells beforehand).
void MakeSocket(const std::string& path);
bool SocketPathFits(const std::string& path);
mode_t ModeOf(const std::string& path);  // permission bits, links not followed
bool Exists(const std::string& path);    // links not followed
std::string RealPath(const std::string& path);

// Names in dir, in byte order, without "." and "..".
std::vector<std::string> ListNames(const std::string& dir);

// The directories of a tree of count, up to 89, as paths below its top:
// "" for the top, then "/d11" and on, parents first and children in byte
// order, as a walk goes; every fifth a child of the one before, and the one
// after every tenth a grandchild.
std::vector<std::string> NestedDirs(int count);

// What the file system of the directory root shows, learned by making
// entries there and removing them again: the one mode it shows every
// directory where it keeps no modes (-1 where it keeps them), seen from two
// directories made with different modes; and the characters it drops from
// the end of a name it stores (". " for FAT through fusefat 0.3), seen from
// a file made with each at the end.
int FixedDirMode(const std::string& root);
std::string DroppedAtEnd(const std::string& root);

// Names on drive C: besides its journal directory: the work files a run
// left, or anything else.
std::vector<std::string> WorkFilesOn(const std::string& drive_c);

// Name -> content of every regular file in dir (not descending).
std::map<std::string, std::string> RegularFiles(const std::string& dir);

// Every file's content, in dir and in its staging directory, as a multiset;
// comparing two of them shows whether any file was lost or changed.
std::multiset<std::string> ContentsWithStaging(const std::string& dir);

// The OS/2 form of an absolute host path, on drive Z:.
std::string ZPath(const std::string& host);

struct ShortText;
ShortText Z(const std::string& host);

// Files made immutable (chattr +i) or append-only (+a), as root can on
// file systems that keep those flags: nobody may then rename, link or
// remove them. Whatever a test did, the flags come off again at the end,
// from every regular file in the directories given and their staging
// directories, so the test's root can be removed.
class FileFlags {
 public:
  FileFlags() = default;
  ~FileFlags();
  FileFlags(const FileFlags&) = delete;
  FileFlags& operator=(const FileFlags&) = delete;

  // Sets flag ('i' or 'a') on the regular file dir/name; false, with why,
  // where this host cannot (chattr missing, not root, a file system
  // without the flag).
  bool Set(const std::string& dir, const std::string& name, char flag,
           std::string& why);

 private:
  std::set<std::string> dirs_;
};

#endif  // VELMOR_TESTS_SUPPORT_FILES_H_
