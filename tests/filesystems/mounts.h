// Small file systems made and mounted for a test, and taken down again
// whatever the test did: loop-mounted images (ext4, xfs, btrfs), a tmpfs,
// FAT32, exFAT and NTFS through their FUSE drivers, and an sshfs share of a
// local directory served by an sshd of the test's own on 127.0.0.1.
//
//   kFileSystems     the file systems, by name, with what each needs and
//                    does
//   Mount            one of them mounted in a directory of the test's own
//   RemoveLeftovers  what tests that died left mounted, attached or running
//
// Everything a test mounts lives in <base>/velmor-fs.<pid>.<name>, base
// being $TMPDIR or /var/tmp: the pid tells whether the test that made it is
// still running, so tests running at the same time leave each other alone.
#ifndef VELMOR_TESTS_FILESYSTEMS_MOUNTS_H_
#define VELMOR_TESTS_FILESYSTEMS_MOUNTS_H_

#include <sys/types.h>

#include <ostream>
#include <string>
#include <vector>

// A program a file system needs, and the Debian package that has it.
struct Tool {
  const char* Program;
  const char* Package;
};

// Whether a rename that never replaces (RENAME_NOREPLACE) is made: the
// kernel's own file systems make it; for a FUSE file system its driver
// decides, which one version refuses and the next makes.
enum class NoReplace { kMade, kByDriver };

// What a file system is and does. What it does (case, modes, links, flags,
// inodes, births, the no-replace rename) is checked against the mount, so a
// case left out of a file system is one that cannot apply there.
struct FileSystem {
  const char* Name = "";
  std::vector<Tool> Tools;
  const char* KernelType = "";  // in /proc/filesystems; "fuse" for drivers
  bool OnLoopDevice = false;    // the image is attached to a loop device
  const char* ImageSize = "";   // for truncate; empty: no image
  // sh command lines; {image}, {device}, {dir}, {mnt} and {port} stand
  // for the image file, its loop device, the test's directory, the mount
  // point and the port of the test's sshd.
  const char* MakeCommand = "";
  const char* MountCommand = "";
  bool ServedBySshd = false;   // a share of a local directory over ssh
  bool FoldsCase = false;      // names that differ in case are one entry
  bool TakesUtf8Names = true;  // fusefat refuses names beyond ASCII
  bool KeepsModes = true;      // FAT, exFAT and NTFS show fixed modes
  bool MakesLinks = true;      // hard and symbolic; FAT and exFAT make none
  bool KeepsFileFlags = true;  // chattr +i, +a; FAT, exFAT, NTFS keep none
  // A file keeps its inode number through a move; a share numbers it anew
  // when a move links it, so an undo cannot know it.
  bool KeepsInodes = true;
  bool KeepsBirths = true;  // FUSE drivers give no birth times
  // A freed inode number is the next one given (ext4 does it on a disk of
  // its own, where nobody else makes entries); births kept too.
  bool HandsInodesOutAgain = false;
  // Can be shut down as a crash leaves it (xfs_io's shutdown, which ext4
  // takes too).
  bool ShutsDown = false;
  NoReplace Rename = NoReplace::kMade;
};

extern const std::vector<FileSystem> kFileSystems;

// Those of kFileSystems where property holds, or where it does not.
std::vector<FileSystem> FileSystemsWhere(bool FileSystem::*property,
                                         bool holds = true);

// For the names of parameterised tests' failures.
void PrintTo(const FileSystem& file_system, std::ostream* out);

class Mount {
 public:
  explicit Mount(const FileSystem& file_system);
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

  // Makes and mounts the file system; false, with why, where this host
  // cannot (not root, no /dev/fuse, a missing tool or kernel file system,
  // a mount refused).
  bool Make(std::string& why);

  // A crash that keeps what the file system's log holds: the log forced
  // to the disk, every write after refused and what the page cache held
  // lost (xfs_io -x -c "shutdown -f"), then the image mounted again. False,
  // with why, where the file system or the host cannot.
  bool Crash(std::string& why);

  // The mounted directory.
  const std::string& Root() const { return mnt_; }
  // Where the mounted entries have inode numbers of their own: for sshfs,
  // whose numbers change with a hard link, the directory it shares.
  std::string Backing() const {
    return file_system_.ServedBySshd ? dir_ + "/export" : mnt_;
  }

  // Unmounts, detaches, stops the sshd and removes the directory; what
  // could not be done, or empty. The destructor does it if nobody did.
  std::string TakeDown();

 private:
  bool Missing(std::string& why) const;
  bool Command(const std::string& line, std::string& why);
  bool StartSshd(std::string& why);

  const FileSystem& file_system_;
  std::string dir_;     // the test's own directory
  std::string mnt_;     // the mount point, in dir_
  std::string device_;  // the loop device, if any
  int port_ = 0;        // the sshd's, if any
  bool taken_down_ = false;
};

// Unmounts, detaches and stops what tests no longer running left in their
// directories, and removes the directories.
void RemoveLeftovers();

#endif  // VELMOR_TESTS_FILESYSTEMS_MOUNTS_H_
