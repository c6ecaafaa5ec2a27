// The move that never replaces, behind DosMove and DosMoveAt: an atomic
// no-replace rename where the host has one, with the fallbacks file systems
// without it allow, the probes that tell a file system's refusal from one
// file's, what is remembered of each file system, and the scratch names the
// strategy leaves in the held staging directory.
//
// A move tries up to three forms, in this order, each only where the file
// system refuses the one before:
//   A  renameat2 with RENAME_NOREPLACE (where the host has it);
//   B  link to the new name, then unlink of the old one;
//   C  a check that the new name is absent, then a plain rename, which
//      replaces a target another program creates in between: used only
//      where the file system refuses A and B both.
// A form the file system refuses is remembered for it (by st_dev) for the
// rest of the run, so the refusal must be the file system's, not one
// file's. How each answer is read:
//
//   1. A or B succeeds: the move is done.
//   2. EEXIST from A or B, or C's check finds the name: the target is
//      taken. The move fails; nothing else is tried.
//   3. A: EINVAL, ENOSYS, ENOTSUP/EOPNOTSUPP; B: EPERM, ENOTSUP/EOPNOTSUPP.
//      The file system may refuse the form (FUSE and NFS the flag, FAT
//      links), or this one file may (B's EPERM: an immutable or
//      append-only file, a link the kernel's protected hard links forbid;
//      a FUSE driver answers file by file). So the form is tried on an
//      entry of velmor's own: an empty scratch file made exclusively in the
//      held staging directory (else in the target's directory), renamed or
//      linked there and removed again.
//      a. The scratch file is refused with an answer of 3 for that form:
//         the file system refuses it. Remembered; this move goes on with
//         the next form, C only where A and B are both known refused.
//      b. The scratch file is moved or linked: this file refuses. Nothing
//         is remembered, and the next file starts at the same form again.
//         Refused A, this move goes on with B, which never replaces
//         either, or fails where links are known refused; refused B, it
//         fails (the file keeps its name). C is never taken for one file.
//      c. Any other answer, or no scratch file could be made: nothing is
//         known about the file system. As b.
//      Where the file system is already known to refuse the form, no probe
//      is made.
//   4. EXDEV: the two names lie on two file systems, where every form
//      fails alike. The move fails.
//   5. Any other answer, EPERM from A among them (an immutable or
//      append-only file, a sticky directory) and EACCES from B (sshfs so
//      passes on a link the server refused): the move fails, never falls
//      back.
//   6. B's link is made: the old name is then taken out of the way by a
//      plain rename to a scratch name of velmor's own in the held staging
//      directory, which nobody else writes in, so that rename replaces
//      nothing and carries whatever the old name holds by then. The scratch
//      name is removed only when it is the linked file; anything else (a
//      version another program saved under the old name in between) is
//      given back to the old name by link, which never replaces, or stays
//      under the scratch name when the old name has been taken again. Where
//      no staging directory is held on the move's file system, the old name
//      is unlinked only while it names the linked file: a save between that
//      check and the unlink is not caught. Where the file system shows two
//      names of one file as two inodes (sshfs; asked once with a scratch
//      file, only when a name taken aside shows another inode), nothing
//      tells the linked file from another: what the old name held is taken
//      for it, as a plain unlink would. An old name that cannot be taken
//      away while it names the linked file: the new name is removed again
//      and the move fails, the file keeping its one name.
//   7. C's rename fails: the move fails.
// So no answer one file gives ever brings a run to C: only the file system
// refusing A (or lacking it) and refusing B for velmor's own entry does.
#include "platform/posix/move.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/posix/file_id.h"
#include "platform/posix/held_dirs.h"
#include "platform/posix/host_error.h"
#include "platform/posix/host_path.h"
#include "platform/posix/listing.h"
#include "platform/posix/system_calls.h"

namespace {

// The forms of a move that never replaces, in the order they are tried.
enum class MoveForm { kNoReplaceRename, kLinkAndUnlink, kCheckAndRename };

// File systems (by st_dev) found in this run to refuse a form for velmor's
// own scratch file: a refused form is refused again (FAT through FUSE
// refuses both the flag and links), and on FAT the refused rename alone
// costs more than the move.
struct Refused {
  dev_t Device;
  bool Flag;   // A
  bool Links;  // B
};
Refused refused[8];
int refused_count = 0;

bool StatOf(const HostPath& path, struct stat& info) {
  return fstatat(path.Dir, path.Text, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// The file system a move acts on: that of the directories holding its two
// names, one file system for any move that can succeed (across file systems
// every form fails alike, with EXDEV). Every move of a run has a name
// directly in the anchored directory, whose file system is known without a
// call; any other move asks for its source's.
bool MoveDevice(const HostPath& from, const HostPath& to, dev_t& device) {
  if (AnchoredDevice(from, device) || AnchoredDevice(to, device)) return true;
  struct stat info;
  if (!StatOf(from, info)) return false;
  device = info.st_dev;
  return true;
}

// The forms the file system of a move is known to refuse; a host without
// the flag refuses it everywhere.
Refused KnownRefusals(const HostPath& from, const HostPath& to) {
  Refused known = {0, !HasRenameNoReplace(), false};
  dev_t device;
  // Nothing refused yet: nothing spent on finding the file system.
  if (refused_count == 0 || !MoveDevice(from, to, device)) return known;
  for (int i = 0; i < refused_count; ++i) {
    if (refused[i].Device == device) {
      known.Flag = known.Flag || refused[i].Flag;
      known.Links = refused[i].Links;
    }
  }
  return known;
}

MoveForm FirstFormFor(const HostPath& from, const HostPath& to) {
  const Refused known = KnownRefusals(from, to);
  if (!known.Flag) return MoveForm::kNoReplaceRename;
  return known.Links ? MoveForm::kCheckAndRename : MoveForm::kLinkAndUnlink;
}

// From now on the file system of this move is known to refuse form.
void Remember(const HostPath& from, const HostPath& to, MoveForm form) {
  dev_t device;
  if (!MoveDevice(from, to, device)) return;
  Refused* entry = nullptr;
  for (int i = 0; i < refused_count; ++i) {
    if (refused[i].Device == device) entry = &refused[i];
  }
  if (entry == nullptr) {
    if (refused_count == static_cast<int>(std::size(refused))) return;
    entry = &refused[refused_count++];
    *entry = {device, false, false};
  }
  (form == MoveForm::kNoReplaceRename ? entry->Flag : entry->Links) = true;
}

// ENOTSUP and EOPNOTSUPP are one number on Linux, two on some other hosts.
bool IsNotSupported(int error_number) {
  return error_number == ENOTSUP || error_number == EOPNOTSUPP;
}

// The answers of row 3: the file system may refuse the form.
bool MayRefuse(MoveForm form, int error_number) {
  switch (form) {
    case MoveForm::kNoReplaceRename:
      return error_number == EINVAL || error_number == ENOSYS ||
             IsNotSupported(error_number);
    case MoveForm::kLinkAndUnlink:
      return error_number == EPERM || IsNotSupported(error_number);
    case MoveForm::kCheckAndRename:
      return false;
  }
  return false;
}

constexpr char kScratchPrefix[] = ".velmor-probe.";

// The scratch file of a probe and the name it is moved or linked to, in the
// directory of beside. Hidden and empty, so no run lists or renames one
// that a crash left behind; the process id and a count keep it apart from
// every other run's.
bool ScratchNames(const HostPath& beside, HostPath& scratch, HostPath& moved) {
  static unsigned count = 0;
  const char* slash = std::strrchr(beside.Text, '/');
  const std::size_t dir_length =
      slash == nullptr ? 0 : static_cast<std::size_t>(slash - beside.Text) + 1;
  const long id = static_cast<long>(getpid());
  ++count;
  const std::size_t room = sizeof scratch.Text - dir_length;
  const int made = std::snprintf(scratch.Text + dir_length, room, "%s%ld.%u",
                                 kScratchPrefix, id, count);
  const int made_moved =
      std::snprintf(moved.Text + dir_length, room, "%s%ld.%u.moved",
                    kScratchPrefix, id, count);
  if (made < 0 || made_moved < 0 ||
      static_cast<std::size_t>(made_moved) >= room) {
    return false;
  }
  std::memcpy(scratch.Text, beside.Text, dir_length);
  std::memcpy(moved.Text, beside.Text, dir_length);
  scratch.Dir = moved.Dir = beside.Dir;
  return true;
}

bool InHeldStagingDir(const HostPath& path) {
  return path.Dir >= 0 && path.Dir == HeldStagingDirFd() &&
         std::strchr(path.Text, '/') == nullptr;
}

// Whether the held staging directory lies on the move's file system: it
// does for every move with a name in it that can be made.
bool HeldStagingFor(const HostPath& from, const HostPath& to) {
  if (InHeldStagingDir(to) || InHeldStagingDir(from)) return true;
  struct stat held;
  dev_t device;
  return HeldStagingDirFd() >= 0 && fstat(HeldStagingDirFd(), &held) == 0 &&
         MoveDevice(from, to, device) && held.st_dev == device;
}

// Where the scratch file of a probe goes: in the held staging directory
// whenever it is on the move's file system, also for a move with no name
// there, so that one a kill leaves behind is never in the user's directory
// and goes with the staging directory; else beside the target.
HostPath ScratchPlace(const HostPath& from, const HostPath& to) {
  if (InHeldStagingDir(to)) return to;
  if (InHeldStagingDir(from)) return from;
  HostPath staging;
  staging.Dir = HeldStagingDirFd();
  staging.Text[0] = '\0';
  return HeldStagingFor(from, to) ? staging : to;
}

// Whether the file system of a move refuses form, asked with velmor's own
// entry (rows 3a to 3c). Only names velmor made are removed: a name that
// was taken is left alone.
bool ProbeRefuses(MoveForm form, const HostPath& from, const HostPath& to) {
  const HostPath beside = ScratchPlace(from, to);
  HostPath scratch, moved;
  if (!ScratchNames(beside, scratch, moved)) return false;
  const int made =
      openat(scratch.Dir, scratch.Text,
             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (made < 0) return false;
  close(made);
  const int result =
      form == MoveForm::kNoReplaceRename
          ? RenameNoReplace(scratch.Dir, scratch.Text, moved.Dir, moved.Text)
          : linkat(scratch.Dir, scratch.Text, moved.Dir, moved.Text, 0);
  const int answer = result == 0 ? 0 : errno;
  if (result == 0) unlinkat(moved.Dir, moved.Text, 0);
  if (result != 0 || form == MoveForm::kLinkAndUnlink) {
    unlinkat(scratch.Dir, scratch.Text, 0);
  }
  return answer != 0 && MayRefuse(form, answer);
}

// Whether the file system of a move refuses form, the move having been
// refused it with an answer of row 3: known, or now found and remembered.
bool FileSystemRefuses(MoveForm form, const HostPath& from,
                       const HostPath& to) {
  const Refused known = KnownRefusals(from, to);
  if (form == MoveForm::kNoReplaceRename ? known.Flag : known.Links) {
    return true;
  }
  if (!ProbeRefuses(form, from, to)) return false;
  Remember(from, to, form);
  return true;
}

// What a check that finds the target taken concludes.
enum class Taken { kFinal, kAskAgain };

APIRET MoveByLink(const HostPath& from, const HostPath& to);

// Where links are refused too: the best such file systems allow, a check
// that the target is absent right before the rename. The check answers from
// the kernel's cache of names, which on a FUSE file system that folds case
// can still hold, for a second, the case variant of a name that a move has
// just taken away. Right after a refused link the cache is fresh (the link
// looked the target up afresh); where the link was skipped, a taken answer
// is asked again through the link, which fails on a taken name before the
// file system refuses it.
APIRET MoveAfterCheck(const HostPath& from, const HostPath& to, Taken taken) {
  struct stat info;
  if (fstatat(to.Dir, to.Text, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return taken == Taken::kAskAgain ? MoveByLink(from, to) : ERROR_FILE_EXISTS;
  }
  if (errno != ENOENT) return LastHostError();
  return renameat(from.Dir, from.Text, to.Dir, to.Text) == 0 ? NO_ERROR
                                                             : LastHostError();
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return IdOf(a) == IdOf(b);
}

// A name for a move's old name in the held staging directory that nothing
// has: hidden, kept apart from every other run's by the process id and a
// count, and passed over where a killed run with the same process id left
// it.
bool AsideName(HostPath& aside) {
  static unsigned count = 0;
  aside.Dir = HeldStagingDirFd();
  const long id = static_cast<long>(getpid());
  for (;;) {
    std::snprintf(aside.Text, sizeof aside.Text, "%s%ld.%u", kAsidePrefix, id,
                  ++count);
    struct stat info;
    if (fstatat(aside.Dir, aside.Text, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT;
    }
  }
}

// File systems (by st_dev) asked in this run whether they show two names of
// one file as two inodes, as sshfs does (it numbers every name anew): there
// no identity tells the linked file from another under a name.
struct Numbering {
  dev_t Device;
  bool Renumbered;
};
Numbering numberings[8];
int numbering_count = 0;

// Whether two names of one file show two inodes on the file system of a
// move, asked once with velmor's own scratch file, linked and removed
// again. Where it cannot be asked: no, so that nothing is removed that a
// differing identity would have given back.
bool NamesRenumbered(const HostPath& from, const HostPath& to) {
  dev_t device;
  if (!MoveDevice(from, to, device)) return false;
  for (int i = 0; i < numbering_count; ++i) {
    if (numberings[i].Device == device) return numberings[i].Renumbered;
  }
  HostPath scratch, linked;
  if (!ScratchNames(ScratchPlace(from, to), scratch, linked)) return false;
  const int made =
      openat(scratch.Dir, scratch.Text,
             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (made < 0) return false;
  close(made);
  struct stat one, other;
  const bool asked =
      linkat(scratch.Dir, scratch.Text, linked.Dir, linked.Text, 0) == 0 &&
      StatOf(scratch, one) && StatOf(linked, other);
  unlinkat(linked.Dir, linked.Text, 0);
  unlinkat(scratch.Dir, scratch.Text, 0);
  if (!asked) return false;
  const bool renumbered = !SameFile(one, other);
  if (numbering_count < static_cast<int>(std::size(numberings))) {
    numberings[numbering_count++] = {device, renumbered};
  }
  return renumbered;
}

// Whether info, of a name on the move's file system, is the linked file as
// far as the file system tells: where it renumbers names, it is taken so,
// as a plain unlink would have.
bool IsLinkedFile(const struct stat& info, const struct stat& linked,
                  const HostPath& from, const HostPath& to) {
  return SameFile(info, linked) || NamesRenumbered(from, to);
}

// The old name could not be taken away: the new name goes again, but only
// while the old one names the linked file, which keeps that one name and
// the move fails with rc. Otherwise the new name may be the file's last,
// and it stays: the file is moved.
APIRET TakeLinkBack(const HostPath& from, const HostPath& to,
                    const struct stat& linked, APIRET rc) {
  struct stat now;
  if (!StatOf(from, now) || !IsLinkedFile(now, linked, from, to)) {
    return NO_ERROR;
  }
  unlinkat(to.Dir, to.Text, 0);
  return rc;
}

// Gives what the old name held when it was taken away back to that name by
// link, which never replaces; where that is refused (the name taken again,
// a directory) it stays under the scratch name.
void GiveBack(const HostPath& aside, const HostPath& from) {
  if (linkat(aside.Dir, aside.Text, from.Dir, from.Text, 0) == 0) {
    unlinkat(aside.Dir, aside.Text, 0);
  }
}

// The link made, the old name goes (row 6): whatever it holds is taken out
// of the way into the held staging directory first, so that a version
// another program saved under it in between is never removed.
APIRET TakeOldNameAway(const HostPath& from, const HostPath& to) {
  struct stat linked;
  if (!StatOf(to, linked)) return LastHostError();
  HostPath aside;
  if (!HeldStagingFor(from, to) || !AsideName(aside)) {
    struct stat now;
    if (!StatOf(from, now) || !IsLinkedFile(now, linked, from, to)) {
      return NO_ERROR;
    }
    if (unlinkat(from.Dir, from.Text, 0) == 0) return NO_ERROR;
    return TakeLinkBack(from, to, linked, LastHostError());
  }
  if (renameat(from.Dir, from.Text, aside.Dir, aside.Text) != 0) {
    return TakeLinkBack(from, to, linked, LastHostError());
  }
  struct stat taken;
  if (StatOf(aside, taken) && IsLinkedFile(taken, linked, from, to)) {
    // A removal that fails leaves a second name, which goes with the
    // staging directory.
    unlinkat(aside.Dir, aside.Text, 0);
  } else {
    GiveBack(aside, from);
  }
  return NO_ERROR;
}

// Where the no-replace rename is refused: link fails on an existing target,
// so nothing is replaced; a source that cannot be taken away keeps its one
// name.
APIRET MoveByLink(const HostPath& from, const HostPath& to) {
  if (linkat(from.Dir, from.Text, to.Dir, to.Text, 0) != 0) {
    const int answer = errno;
    // C only where the file system refuses the flag as well as links.
    if (!MayRefuse(MoveForm::kLinkAndUnlink, answer) ||
        !FileSystemRefuses(MoveForm::kLinkAndUnlink, from, to) ||
        !KnownRefusals(from, to).Flag) {
      return ErrorFromErrno(answer);
    }
    return MoveAfterCheck(from, to, Taken::kFinal);
  }
  return TakeOldNameAway(from, to);
}

// Each form falls back to the next only where the file system refuses it;
// any other error fails the move.
APIRET MoveFrom(MoveForm form, const HostPath& from, const HostPath& to) {
  switch (form) {
    case MoveForm::kNoReplaceRename: {
      if (RenameNoReplace(from.Dir, from.Text, to.Dir, to.Text) == 0) {
        return NO_ERROR;
      }
      const int answer = errno;
      if (!MayRefuse(form, answer)) return ErrorFromErrno(answer);
      // Whoever refused the flag, a link never replaces either; where links
      // are refused too, only a file system that refuses the flag is moved
      // by the check.
      const bool refused_here = FileSystemRefuses(form, from, to);
      if (!KnownRefusals(from, to).Links) return MoveByLink(from, to);
      if (!refused_here) return ErrorFromErrno(answer);
      return MoveAfterCheck(from, to, Taken::kAskAgain);
    }
    case MoveForm::kLinkAndUnlink:
      return MoveByLink(from, to);
    case MoveForm::kCheckAndRename:
      return MoveAfterCheck(from, to, Taken::kAskAgain);
  }
  return ERROR_GEN_FAILURE;
}

// Whether a killed run left entry in the held staging directory as a
// scratch name: an empty regular file under a probe's name, which no run
// gives a file it moves, or an old name taken aside by a move that still
// names a file with another name. Removing either loses nothing.
bool IsLeftScratch(const char* name, const struct stat& info) {
  if (std::strncmp(name, kScratchPrefix, sizeof kScratchPrefix - 1) == 0) {
    return S_ISREG(info.st_mode) && info.st_size == 0;
  }
  return std::strncmp(name, kAsidePrefix, sizeof kAsidePrefix - 1) == 0 &&
         !S_ISDIR(info.st_mode) && info.st_nlink > 1;
}

}  // namespace

APIRET MoveNoReplace(const HostPath& from, const HostPath& to) {
  return MoveFrom(FirstFormFor(from, to), from, to);
}

// Removes the scratch names a killed run left in the held staging
// directory. Whether any was removed.
bool RemoveScratchFiles() {
  const int dir = HeldStagingDirFd();
  if (dir < 0) return false;
  DIR* entries = OpenListing(dir, ".");
  if (entries == nullptr) return false;
  bool removed = false;
  while (const dirent* entry = readdir(entries)) {
    struct stat info;
    if (entry->d_name[0] == '.' &&
        fstatat(dir, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        IsLeftScratch(entry->d_name, info) &&
        unlinkat(dir, entry->d_name, 0) == 0) {
      removed = true;
    }
  }
  closedir(entries);
  return removed;
}
