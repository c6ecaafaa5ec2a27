// Small file systems made and mounted for a test, and taken down again.
#include "tests/filesystems/mounts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/files.h"

namespace fs = std::filesystem;

// Commands here are templates: Mount::Command fills {image}, {device}, {dir}, {mnt} and {port}
// just before running them. Tools pairs a program with the package that brings it, for the message
// of Mount::Missing. KernelType is looked up in /proc/filesystems, so file systems driven from
// user space say "fuse" there, not their own name. An empty ImageSize or MakeCommand makes
// Mount::Make skip that step.
const std::vector<FileSystem> kFileSystems = {
    {.Name = "ext4",
     .Tools = {{"mkfs.ext4", "e2fsprogs"}, {"losetup", "mount"}},
     .KernelType = "ext4",
     .OnLoopDevice = true,
     .ImageSize = "64M",
     .MakeCommand = "mkfs.ext4 -q -F {image}",
     .MountCommand = "mount {device} {mnt}",
     .HandsInodesOutAgain = true,
     .ShutsDown = true},
    {.Name = "xfs",
     .Tools = {{"mkfs.xfs", "xfsprogs"}, {"losetup", "mount"}},
     .KernelType = "xfs",
     .OnLoopDevice = true,
     .ImageSize = "320M",  // mkfs.xfs makes none below 300 MiB; sparse
     .MakeCommand = "mkfs.xfs -q -f {image}",
     .MountCommand = "mount {device} {mnt}",
     .ShutsDown = true},
    {.Name = "btrfs",
     .Tools = {{"mkfs.btrfs", "btrfs-progs"}, {"losetup", "mount"}},
     .KernelType = "btrfs",
     .OnLoopDevice = true,
     .ImageSize = "256M",
     .MakeCommand = "mkfs.btrfs -q -f {image}",
     .MountCommand = "mount {device} {mnt}"},
    {.Name = "tmpfs",
     .Tools = {{"mount", "mount"}},
     .KernelType = "tmpfs",
     .MountCommand = "mount -t tmpfs -o size=32m,mode=0755 tmpfs {mnt}"},
    {.Name = "fat32",
     .Tools = {{"mkfs.vfat", "dosfstools"}, {"fusefat", "fusefat"}},
     .KernelType = "fuse",
     .ImageSize = "64M",
     .MakeCommand = "mkfs.vfat -F 32 {image}",
     .MountCommand = "fusefat -o rw+ {image} {mnt}",
     .FoldsCase = true,
     .TakesUtf8Names = false,
     .KeepsModes = false,
     .MakesLinks = false,
     .KeepsFileFlags = false,
     .KeepsBirths = false,
     .Rename = NoReplace::kByDriver},
    {.Name = "exfat",
     .Tools = {{"mkfs.exfat", "exfatprogs"},
               {"mount.exfat-fuse", "exfat-fuse"},
               {"losetup", "mount"}},
     .KernelType = "fuse",
     .OnLoopDevice = true,
     .ImageSize = "64M",
     .MakeCommand = "mkfs.exfat {device}",
     .MountCommand = "mount.exfat-fuse {device} {mnt}",
     .FoldsCase = true,
     .KeepsModes = false,
     .MakesLinks = false,
     .KeepsFileFlags = false,
     .KeepsBirths = false,
     .Rename = NoReplace::kByDriver},
    {.Name = "ntfs",
     .Tools = {{"mkfs.ntfs", "ntfs-3g"}, {"ntfs-3g", "ntfs-3g"}},
     .KernelType = "fuse",
     .ImageSize = "64M",
     .MakeCommand = "mkfs.ntfs -Q -F {image}",
     .MountCommand = "ntfs-3g {image} {mnt}",
     .KeepsModes = false,
     .KeepsFileFlags = false,
     .KeepsBirths = false,
     .Rename = NoReplace::kByDriver},
    {.Name = "sshfs",
     .Tools = {{"sshfs", "sshfs"},
               {"sshd", "openssh-server"},
               {"ssh-keygen", "openssh-client"},
               {"ssh", "openssh-client"}},
     .KernelType = "fuse",
     .MakeCommand = "mkdir {dir}/export && "
                    "ssh-keygen -q -t ed25519 -N '' -f {dir}/host_key && "
                    "ssh-keygen -q -t ed25519 -N '' -f {dir}/client_key",
     .MountCommand =
         "sshfs -F /dev/null -p {port} -o IdentityFile={dir}/client_key "
         "-o IdentitiesOnly=yes,BatchMode=yes,StrictHostKeyChecking=no "
         "-o UserKnownHostsFile=/dev/null,LogLevel=ERROR "
         "\"$(id -un)\"@127.0.0.1:{dir}/export {mnt}",
     .ServedBySshd = true,
     // Made on the server's side, in the directory the share serves.
     .KeepsFileFlags = true,
     .KeepsInodes = false,
     .KeepsBirths = false,
     .Rename = NoReplace::kByDriver},
};

// Takes a pointer to a bool member, so one function filters on whichever property a test cares
// about. With holds false it gives the file systems that lack it: (&FileSystem::KeepsInodes,
// false) includes sshfs. The order of the table is kept.
std::vector<FileSystem> FileSystemsWhere(bool FileSystem::*property,
                                         bool holds) {
  std::vector<FileSystem> chosen;
  for (const FileSystem& file_system : kFileSystems) {
    if (file_system.*property == holds) chosen.push_back(file_system);
  }
  return chosen;
}

// GoogleTest finds this overload through the argument's namespace and then shows a parameter by
// its name rather than as raw bytes.
void PrintTo(const FileSystem& file_system, std::ostream* out) {
  *out << file_system.Name;
}

namespace {

// The pid follows directly after the prefix, as in velmor-fs.1234.ext4. The Mount constructor
// writes that form, and RemoveLeftovers and OwnerRuns read it back, so the three must change
// together.
constexpr char kDirPrefix[] = "velmor-fs.";

// An empty TMPDIR counts as unset; otherwise the directories would land in the root directory.
std::string Base() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir ? tmpdir : "/var/tmp";
}

// Runs an sh command line; its exit status, with all it wrote in output.
int Shell(const std::string& line, std::string& output) {
  // The exec in the command line redirects the shell itself, so error messages of each command in
  // line end up in output too, and a program that asks a question reads end of file instead of
  // waiting.
  output.clear();
  // The system's programs (mkfs.*, losetup, sshd) also for a user whose
  // PATH leaves out the sbin directories.
  FILE* pipe = popen(
      ("PATH=$PATH:/usr/sbin:/sbin; exec 2>&1 </dev/null; " + line).c_str(),
      "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  // Reads to the end before pclose: a command that fills the pipe would otherwise block while
  // pclose waits for it.
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
    output.append(buffer, got);
  const int status = pclose(pipe);
  // A shell killed by a signal has no exit status and gives -1, as a failed popen does, so
  // comparing with 0 is enough to tell success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Goes through Shell so that the lookup uses the same extended PATH as the commands run later.
bool OnPath(const std::string& program) {
  std::string ignored;
  return Shell("command -v " + program + " >/dev/null", ignored) == 0;
}

bool KernelHas(const std::string& type) {
  std::ifstream list("/proc/filesystems");
  for (std::string line; std::getline(list, line);) {
    // A line is "nodev", a tab and the type, or just a tab and the type; the part after the tab is
    // compared whole, so "fuse" does not match "fuseblk". A type whose module is not loaded yet is
    // absent from the list.
    if (line.substr(line.find('\t') + 1) == type) return true;
  }
  return false;
}

// A mount point as /proc/self/mountinfo writes it: blanks, tabs, newlines
// and backslashes as \ooo.
std::string Unescape(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "\040" is octal 40, that is 32, a blank. Three characters must follow the backslash; i then
    // moves onto the last digit and the loop steps past it. A real backslash arrives as \134, so
    // it takes this branch as well.
    if (text[i] == '\\' && i + 3 < text.size()) {
      plain += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

// Mount points at or below dir, deepest first.
std::vector<std::string> MountsUnder(const std::string& dir) {
  std::vector<std::string> found;
  std::ifstream info("/proc/self/mountinfo");
  for (std::string line; std::getline(info, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    point = Unescape(point);
    // The added slash keeps a directory ending in ".ext4" from claiming the mounts of a sibling
    // whose name merely starts the same way.
    if (point == dir || point.starts_with(dir + "/")) found.push_back(point);
  }
  // In descending order a path comes before any of its own prefixes, so a nested mount is undone
  // before the one that holds it. Mounts stacked on one point are listed once each and so get one
  // unmount each.
  std::sort(found.begin(), found.end(), std::greater<>());
  return found;
}

// Unmounts, lazily where a plain unmount keeps failing (a FUSE driver
// still busy); the mount point is gone from the tree either way.
bool Unmount(const std::string& point) {
  // Twenty tries 100 ms apart give a busy mount about two seconds before the lazy way is taken.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (umount2(point.c_str(), 0) == 0) return true;
    if (errno == EINVAL || errno == ENOENT) return true;  // not mounted
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // MNT_DETACH takes the mount out of the tree at once and finishes the unmount when its last user
  // is done.
  if (umount2(point.c_str(), MNT_DETACH) == 0) return true;
  std::string ignored;
  return Shell("fusermount -u -z '" + point + "'", ignored) == 0;
}

// Loop devices whose backing file lies in dir.
std::vector<std::string> LoopDevicesUnder(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code ignored;
  // With the error code, an unreadable /sys/block gives an empty list instead of an exception.
  for (const auto& entry : fs::directory_iterator("/sys/block", ignored)) {
    const std::string name = entry.path().filename();
    if (!name.starts_with("loop")) continue;
    // This file exists only while the loop device is attached; for an idle one the getline below
    // fails and the device is passed over.
    std::ifstream backing(entry.path() / "loop" / "backing_file");
    std::string file;
    if (std::getline(backing, file) && file.starts_with(dir + "/"))
      found.push_back("/dev/" + name);
  }
  return found;
}

// A busy device (a FUSE driver not yet gone) is detached when it is let go.
void Detach(const std::string& device) {
  std::string ignored;
  Shell("losetup -d " + device, ignored);
}

// Signal 0 delivers nothing and only checks that the process exists. EPERM means it does, but
// belongs to someone else.
bool Alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Stops the sshd whose pid file is in dir, if it is one started with a
// configuration there.
void StopSshd(const std::string& dir) {
  std::ifstream file(dir + "/sshd.pid");
  pid_t pid = 0;
  // A missing or garbled pid file ends here. Zero and negative numbers must not reach kill, which
  // would take them for process groups.
  if (!(file >> pid) || pid <= 0) return;
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
  std::string command((std::istreambuf_iterator<char>(cmdline)), {});
  // The pid may have passed to another process since the file was written, so the command line
  // must name this directory's configuration before anything is signalled.
  if (command.find(dir + "/sshd_config") == std::string::npos) return;
  kill(pid, SIGTERM);
  // Waits up to one second, 50 times 20 ms, for an orderly end before SIGKILL.
  for (int i = 0; i < 50 && Alive(pid); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (Alive(pid)) kill(pid, SIGKILL);
}

// Everything in dir taken down and dir removed; what could not be.
std::string TakeDownDir(const std::string& dir) {
  std::string problems;
  // Mounts go first: they hold the loop devices busy, and an sshfs mount still needs its server
  // while it is being unmounted. The sshd is stopped before its pid file is deleted with the
  // directory.
  for (const std::string& point : MountsUnder(dir)) {
    if (!Unmount(point)) problems += "cannot unmount " + point + "; ";
  }
  for (const std::string& device : LoopDevicesUnder(dir)) Detach(device);
  StopSshd(dir);
  // The mount table is read afresh, because remove_all would descend into a file system still
  // mounted here and delete its contents.
  if (!MountsUnder(dir).empty()) return problems + "left " + dir;
  std::error_code error;
  // A directory that does not exist is no error, so this can be called for one that was never
  // made.
  fs::remove_all(dir, error);
  if (error) problems += "cannot remove " + dir + ": " + error.message();
  return problems;
}

// Whether the test process that made a directory still runs: the pid in
// its name is a running test program of this suite, and not this one.
bool OwnerRuns(const std::string& name) {
  // The name must start with kDirPrefix, which RemoveLeftovers checks first. atoi stops at the
  // next dot, so velmor-fs.1234.ext4 gives 1234; a name without a number gives 0 and counts as
  // ownerless.
  const std::string rest = name.substr(std::strlen(kDirPrefix));
  const pid_t pid = std::atoi(rest.c_str());
  if (pid <= 0 || pid == getpid()) return false;
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string program;
  std::getline(comm, program);
  std::ifstream own("/proc/self/comm");
  std::string self;
  std::getline(own, self);
  // A process that is gone leaves program empty, which matches nothing. Comparing names catches a
  // pid reused by some other program; the kernel shortens long names, but on both sides alike.
  return program == self;
}

// Binding to port 0 lets the kernel choose, and getsockname tells which port it chose. The socket
// is closed again, so nothing reserves the port afterwards. Gives 0 on failure.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// The search goes on behind the inserted text, so a replacement that contains from is not replaced
// again. An empty from would never let the loop end.
void ReplaceAll(std::string& text, const std::string& from,
                const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// Only works out paths; nothing is created before Make. mnt_ is built from dir_, so dir_ has to be
// declared first in the class.
Mount::Mount(const FileSystem& file_system)
    : file_system_(file_system),
      dir_(Base() + "/" + kDirPrefix + std::to_string(getpid()) + "." +
           file_system.Name),
      mnt_(dir_ + "/mnt") {}

// Drops the list of problems; a test that wants to see it calls TakeDown itself beforehand.
Mount::~Mount() { TakeDown(); }

std::string Mount::TakeDown() {
  // Works once: later calls, the destructor's included, return an empty string even if the first
  // one reported problems.
  if (taken_down_) return "";
  taken_down_ = true;
  return TakeDownDir(dir_);
}

bool Mount::Missing(std::string& why) const {
  if (geteuid() != 0) {
    why = "mounting needs root";
    return true;
  }
  // Gathers all absent programs before giving up, so one message names everything to install, such
  // as "missing: mkfs.xfs (xfsprogs)".
  std::string missing;
  for (const Tool& tool : file_system_.Tools) {
    if (!OnPath(tool.Program))
      missing += std::string(" ") + tool.Program + " (" + tool.Package + ")";
  }
  if (!missing.empty()) {
    why = "missing:" + missing;
    return true;
  }
  const std::string type = file_system_.KernelType;
  if (type == "fuse" && access("/dev/fuse", R_OK | W_OK) != 0) {
    why = "no /dev/fuse";
    return true;
  }
  if (file_system_.OnLoopDevice && access("/dev/loop-control", F_OK) != 0) {
    why = "no /dev/loop-control (no loop devices)";
    return true;
  }
  if (!KernelHas(type)) {
    // The result of modprobe is ignored, since the second look at the kernel's list decides.
    std::string ignored;
    Shell("modprobe -q " + type, ignored);
    if (!KernelHas(type)) {
      why = "the kernel has no " + type + " file system";
      return true;
    }
  }
  return false;
}

// For example, "mount {device} {mnt}" becomes "mount /dev/loop3 /var/tmp/velmor-fs.1234.ext4/mnt".
// On failure why holds the command as it was run, along with its output; on success it is left
// alone.
bool Mount::Command(const std::string& line, std::string& why) {
  std::string command = line;
  ReplaceAll(command, "{image}", dir_ + "/image");
  ReplaceAll(command, "{device}", device_);
  ReplaceAll(command, "{dir}", dir_);
  ReplaceAll(command, "{mnt}", mnt_);
  ReplaceAll(command, "{port}", std::to_string(port_));
  std::string output;
  if (Shell(command, output) == 0) return true;
  why = "`" + command + "` failed: " + output;
  return false;
}

// An sshd for this test alone: its own host key, the test's client key as
// the one authorised key, on a free port of 127.0.0.1, in the background
// with its pid in the test's directory.
bool Mount::StartSshd(std::string& why) {
  // The privilege separation directory the package's service would make.
  mkdir("/run/sshd", 0755);
  const std::string config = dir_ + "/sshd_config";
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Kept in the member because the mount command needs it later as {port}. Each attempt takes a
    // new port and rewrites the configuration to match.
    port_ = FreePort();
    // StopSshd relies on both the PidFile and the path of this configuration. StrictModes is off
    // because sshd would otherwise refuse a key file below a directory that others can write to,
    // as temporary directories usually are.
    WriteFile(config, "Port " + std::to_string(port_) +
                          "\nListenAddress 127.0.0.1\nHostKey " + dir_ +
                          "/host_key\nPidFile " + dir_ +
                          "/sshd.pid\nAuthorizedKeysFile " + dir_ +
                          "/client_key.pub\nPermitRootLogin prohibit-password"
                          "\nPasswordAuthentication no"
                          "\nKbdInteractiveAuthentication no\nUsePAM no"
                          "\nStrictModes no\nSubsystem sftp internal-sftp\n");
    std::string output;
    // sshd refuses to start unless called by an absolute path, so the shell looks it up.
    const std::string sshd = "$(command -v sshd)";
    if (Shell(sshd + " -f " + config + " -E " + dir_ + "/sshd.log", output) ==
        0) {
      return true;
    }
    // With -E the messages of sshd go to the log, not to output, so both are put in why.
    why = "sshd did not start: " + output + ReadFile(dir_ + "/sshd.log");
  }
  return false;
}

// Each step needs the one before it: image, loop device, file system, server, mount. A failure
// returns at once and leaves what was made so far to TakeDown or the destructor.
bool Mount::Make(std::string& why) {
  if (Missing(why)) return false;
  RemoveLeftovers();
  TakeDownDir(dir_);  // of a dead test that had this pid
  MakeDir(dir_);
  MakeDir(mnt_);
  const std::string image = dir_ + "/image";
  if (*file_system_.ImageSize != '\0' &&
      !Command(
          std::string("truncate -s ") + file_system_.ImageSize + " " + image,
          why)) {
    return false;
  }
  // Attached once the image has its full size and before MakeCommand, which for exfat formats
  // {device} rather than {image}.
  if (file_system_.OnLoopDevice) {
    std::string output;
    if (Shell("losetup --find --show " + image, output) != 0) {
      why = "losetup failed: " + output;
      return false;
    }
    // losetup prints the device and a newline, "/dev/loop3\n"; only the name may go into later
    // commands.
    device_ = output.substr(0, output.find('\n'));
  }
  if (*file_system_.MakeCommand != '\0' &&
      !Command(file_system_.MakeCommand, why)) {
    return false;
  }
  // The host and client keys come from MakeCommand, and the mount connects to this server, so it
  // starts between the two.
  if (file_system_.ServedBySshd && !StartSshd(why)) return false;
  if (!Command(file_system_.MountCommand, why)) return false;
  // An exit status of 0 is not taken as proof; the mount table has to show the mount.
  if (MountsUnder(mnt_).empty()) {
    why = "nothing is mounted at " + mnt_;
    return false;
  }
  return true;
}

bool Mount::Crash(std::string& why) {
  if (!file_system_.ShutsDown || !OnPath("xfs_io")) {
    why = "no shutdown here (xfs_io, from xfsprogs)";
    return false;
  }
  // The shutdown stops all further writes as if the machine had gone down; -f has the journal
  // written out first.
  if (!Command("xfs_io -x -c 'shutdown -f' {mnt}", why)) return false;
  if (!Unmount(mnt_)) {
    why = "cannot unmount " + mnt_ + " after its shutdown";
    return false;
  }
  // Mounts the same image again without MakeCommand, so its contents stay and the file system
  // recovers from its journal. If this fails, nothing is mounted at mnt_.
  return Command(file_system_.MountCommand, why);
}

// Clears what killed or crashed test runs left in Base(). Directories of other test processes
// still running are spared through OwnerRuns, so suites can run side by side.
void RemoveLeftovers() {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(Base(), ignored)) {
    const std::string name = entry.path().filename();
    // is_directory follows symbolic links, so a link with a matching name has to be ruled out
    // separately.
    if (!name.starts_with(kDirPrefix) || !entry.is_directory(ignored) ||
        entry.is_symlink(ignored) || OwnerRuns(name)) {
      continue;
    }
    TakeDownDir(entry.path());
  }
}
