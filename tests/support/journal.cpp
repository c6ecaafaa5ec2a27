/*
 * Reads and writes the undo history byte by byte for the tests. The file is a 16-byte start
 * followed by frames, each a 40-byte header, the journal lines and a 16-byte footer. Frames cuts
 * the history into Frame values, Matches picks those of a directory, and Framed turns one back
 * into bytes with a new length and checksum. Changes reach the disk either as a whole new file
 * through WriteHistory or as bytes added at the end by AppendToHistory.
 */
#include "tests/support/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>

#include "tests/support/files.h"

namespace {

// Reads a little-endian number by starting at its last byte: 34 12 with size 2 gives 0x12, then
// 0x1234. There is no range check, so the caller makes sure the bytes are there.
std::uint64_t Get(const std::string& bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = value << 8 |
            static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// The reverse of Get, added at the end of bytes, so a header's fields must be put in their order
// in the file.
void Put(std::string& bytes, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) {
    bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

// The header holds "RUN" and the state letter in bytes 0 to 3, then the length at 8, device at 16,
// inode at 24 and birth at 32. Device, Inode, Birth and Live are decoded copies; Framed writes
// from Header and Lines alone, so a change to a copy is not saved.
struct Frame {
  std::size_t Offset = 0;
  std::string Header;  // 40 bytes
  std::string Lines;
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::uint64_t Birth = 0;
  bool Live = false;
};

// Stops at the first frame that is cut short or fails its checksum; whatever follows it is not
// returned.
std::vector<Frame> Frames(const std::string& history) {
  std::vector<Frame> frames;
  std::size_t at = 16;
  // 56 is the 40-byte header plus the 16-byte footer, the size of a frame without lines.
  while (history.size() >= at + 56 && history.compare(at, 3, "RUN") == 0) {
    Frame frame;
    frame.Offset = at;
    frame.Header = history.substr(at, 40);
    const std::uint64_t length = Get(history, at + 8, 8);
    // Subtracting from the size, which the loop condition keeps from going below zero, avoids the
    // overflow that adding a huge length could cause.
    if (length > history.size() - at - 56) break;
    frame.Lines = history.substr(at + 40, length);
    frame.Device = Get(history, at + 16, 8);
    frame.Inode = Get(history, at + 24, 8);
    frame.Birth = Get(history, at + 32, 8);
    frame.Live = history[at + 3] == 'L';
    const std::size_t footer = at + 40 + length;
    if (history.compare(footer + 4, 4, std::string("END\0", 4)) != 0) break;
    // The checksum covers the lines and then the header from byte 8 on. The first 8 bytes, with
    // the state letter, are outside it, so L and U can change without a new checksum.
    if (Get(history, footer, 4) !=
        Crc32c(frame.Lines + frame.Header.substr(8))) {
      break;
    }
    frames.push_back(frame);
    // With 10 bytes of lines, the first frame starts at 16, its footer at 66 and the next frame at
    // 82.
    at = footer + 16;
  }
  return frames;
}

std::string Framed(const Frame& frame) {
  std::string header = frame.Header.substr(0, 8);
  Put(header, frame.Lines.size(), 8);
  header += frame.Header.substr(16);
  std::string bytes = header + frame.Lines;
  Put(bytes, Crc32c(frame.Lines + header.substr(8)), 4);
  // The explicit length keeps the zero byte, which a plain C string would lose.
  bytes += std::string("END\0", 4);
  Put(bytes, 56 + frame.Lines.size(), 8);
  return bytes;
}

// A build without a birth writes 0; otherwise a directory made anew in the
// place of a deleted one is told apart by it.
bool Matches(const Frame& frame, const std::string& dir) {
  struct statx info;
  if (statx(AT_FDCWD, dir.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) !=
      0) {
    throw std::runtime_error("statx " + dir);
  }
  const std::uint64_t birth =
      (info.stx_mask & STATX_BTIME) == 0
          ? 0
          : static_cast<std::uint64_t>(info.stx_btime.tv_sec) * 1000000000 +
                info.stx_btime.tv_nsec;
  // Undone frames never match. A frame with birth 0 matches on device and inode alone.
  return frame.Live &&
         frame.Device == makedev(info.stx_dev_major, info.stx_dev_minor) &&
         frame.Inode == info.stx_ino &&
         (frame.Birth == 0 || frame.Birth == birth);
}

// Writes a file beside the history and renames it over the old one, so the history is replaced in
// one step and already has mode 0600.
void WriteHistory(const std::string& path, const std::string& bytes) {
  const std::string fresh = path + ".test";
  WriteFile(fresh, bytes);
  if (chmod(fresh.c_str(), 0600) != 0 || rename(fresh.c_str(), path.c_str())) {
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace

// Works bit by bit with the reflected polynomial, starting from all ones and inverting at the end;
// empty input gives 0.
unsigned Crc32c(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char c : bytes) {
    // Without the cast, a negative char would be sign-extended and flip the upper bits too.
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0x82F63B78 : 0);
    }
  }
  return ~crc;
}

std::string HistoryPath(const std::string& drive_c) {
  return drive_c + "/" + kJournalDir + "/history";
}

std::vector<std::string> JournalTexts(const std::string& drive_c,
                                      const std::string& dir) {
  std::vector<std::string> texts;
  if (!Exists(HistoryPath(drive_c))) return texts;
  const std::vector<Frame> frames = Frames(ReadFile(HistoryPath(drive_c)));
  // New records are appended, so walking backwards gives the newest first.
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    if (Matches(*it, dir)) texts.push_back(it->Lines);
  }
  return texts;
}

bool JournalKept(const std::string& drive_c, const std::string& dir) {
  return !JournalTexts(drive_c, dir).empty();
}

std::string JournalText(const std::string& drive_c, const std::string& dir) {
  const std::vector<std::string> texts = JournalTexts(drive_c, dir);
  if (texts.empty()) throw std::runtime_error("no journal of " + dir);
  return texts.front();
}

// Rebuilds the file from its whole frames, so bytes after the last good one are dropped. If dir
// has no live journal, the frames are written back with their lines as they were.
void ReplaceJournal(const std::string& drive_c, const std::string& dir,
                    const std::string& text, unsigned long long birth) {
  const std::string history = ReadFile(HistoryPath(drive_c));
  std::vector<Frame> frames = Frames(history);
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    if (Matches(*it, dir)) {
      it->Lines = text;
      if (birth != kSameBirth) {
        std::string key;
        Put(key, birth, 8);
        // Bytes 32 to 39 are the birth; the checksum covers them and is made anew by Framed.
        it->Header.replace(32, 8, key);
      }
      break;
    }
  }
  std::string bytes = history.substr(0, 16);
  for (const Frame& frame : frames) bytes += Framed(frame);
  WriteHistory(HistoryPath(drive_c), bytes);
}

std::string JournalFrame(const std::string& drive_c, const std::string& dir) {
  const std::string history = ReadFile(HistoryPath(drive_c));
  const std::vector<Frame> frames = Frames(history);
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    if (Matches(*it, dir))
      return history.substr(it->Offset, 56 + it->Lines.size());
  }
  throw std::runtime_error("no journal of " + dir);
}

void AppendToHistory(const std::string& drive_c, const std::string& bytes) {
  // Without O_CREAT the history must already exist.
  const int fd = open(HistoryPath(drive_c).c_str(), O_WRONLY | O_APPEND);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) !=
                    static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("cannot append to the history");
  }
  close(fd);
}

void AppendRecord(const std::string& drive_c, unsigned long long device,
                  unsigned long long inode, const std::string& lines,
                  bool live) {
  Frame frame;
  frame.Header = std::string("RUN") + (live ? 'L' : 'U') + std::string(4, '\0');
  // A placeholder for the length, which Framed fills in from Lines.
  Put(frame.Header, 0, 8);
  Put(frame.Header, device, 8);
  Put(frame.Header, inode, 8);
  Put(frame.Header, 0, 8);
  frame.Lines = lines;
  AppendToHistory(drive_c, Framed(frame));
}

int RecordsOf(const std::string& drive_c, unsigned long long device,
              unsigned long long inode) {
  int count = 0;
  for (const Frame& frame : Frames(ReadFile(HistoryPath(drive_c)))) {
    // Live and undone records both count.
    if (frame.Device == device && frame.Inode == inode) ++count;
  }
  return count;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  // Two blanks in a row give an empty field, but a blank at the end gives none, so Joined does not
  // restore it.
  for (std::string f; std::getline(in, f, ' ');) fields.push_back(f);
  return fields;
}

std::string Joined(const std::vector<std::string>& fields, char between) {
  std::string text;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    text += (i > 0 ? std::string(1, between) : "") + fields[i];
  }
  return text;
}
