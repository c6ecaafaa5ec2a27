/*
 * Parses the undo history into frames, works out which runs of a directory still stand, and plants
 * altered or extra records for tests. Reading goes from the file's bytes through Frames to
 * LiveRuns, which pairs marks with runs; its results point into the vector of frames, so that
 * vector must outlive them and not grow meanwhile. Changes either go on the end of the file or
 * rebuild it whole through WriteHistory. Nothing is kept between calls: each one reads the file
 * again and so sees what the last run wrote.
 */
#include "tests/support/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>

#include "platform/posix/crc32c.h"
#include "platform/posix/history_records.h"
#include "tests/support/files.h"

namespace {

// Reads size bytes as a little-endian number, from the last byte to the first: 01 02 gives 2, then
// 2 * 256 + 1 = 513. The cast keeps a byte above 7F from being sign-extended over the rest. The
// caller makes sure that the bytes are there.
std::uint64_t Get(const std::string& bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = value << 8 |
            static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// On disk a frame is a 40-byte header, the lines and a 16-byte footer. The header has "RUN" and a
// state byte, then from byte 8 the length, device, inode and birth, 8 bytes each; the footer
// starts with the checksum and "END\0".
struct Frame {
  std::size_t Offset = 0;
  std::string Header;  // 40 bytes
  std::string Lines;
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::uint64_t Birth = 0;
  bool Live = false;  // not marked undone in place
  // The count is needed: a plain "\0" literal would make an empty string, and a run without lines
  // would pass for a mark.
  bool IsMark() const { return Lines == std::string(1, '\0'); }
};

// The frames from the front, up to the first that does not check out: read
// on the tests' own, as an oracle of the history's form.
std::vector<Frame> Frames(const std::string& history) {
  std::vector<Frame> frames;
  // The first 16 bytes of the file are no frame; the functions that rebuild the file put them back
  // in front.
  std::size_t at = 16;
  while (history.size() >= at + 56 && history.compare(at, 3, "RUN") == 0) {
    Frame frame;
    frame.Offset = at;
    frame.Header = history.substr(at, 40);
    const std::uint64_t length = Get(history, at + 8, 8);
    // The loop's condition keeps the right side from going below zero, whereas adding a damaged,
    // huge length to at could wrap round. With 100 bytes and at = 16, 28 are left for lines, so a
    // length of 29 ends the reading.
    if (length > history.size() - at - 56) break;
    frame.Lines = history.substr(at + 40, length);
    frame.Device = Get(history, at + 16, 8);
    frame.Inode = Get(history, at + 24, 8);
    frame.Birth = Get(history, at + 32, 8);
    frame.Live = history[at + 3] == 'L';
    const std::size_t footer = at + 40 + length;
    if (history.compare(footer + 4, 4, std::string("END\0", 4)) != 0) break;
    // The checksum covers the lines, then the header from byte 8 on. The state byte at 3 is
    // outside it, so a run can be marked undone in place without a new checksum.
    if (Get(history, footer, 4) !=
        Crc32c(frame.Lines + frame.Header.substr(8))) {
      break;
    }
    frames.push_back(frame);
    // A first frame with 10 bytes of lines has its footer at 16 + 40 + 10 = 66, and the next frame
    // starts at 82.
    at = footer + 16;
  }
  return frames;
}

// A record framed by velmor's own encoder, so that what a test plants is
// framed exactly as a run frames it.
std::string Framed(const Frame& frame) {
  // Header is not read here: length and checksum are made anew from the key and Lines, so a caller
  // may change Lines and leave the rest as it was.
  const FileKey key{{frame.Device, frame.Inode}, frame.Birth};
  unsigned char header[kRecordHeaderSize];
  unsigned char footer[kRecordFooterSize];
  EncodeRecordHeader(key, frame.Lines.size(), header);
  EncodeRecordFooter(ExtendCrc32c(0, frame.Lines.data(), frame.Lines.size()),
                     key, frame.Lines.size(), footer);
  return std::string(reinterpret_cast<const char*>(header), sizeof header) +
         frame.Lines +
         std::string(reinterpret_cast<const char*>(footer), sizeof footer);
}

// A build without a birth writes 0; otherwise a directory made anew in the
// place of a deleted one is told apart by it.
bool Matches(const Frame& frame, const std::string& dir) {
  struct statx info;
  if (statx(AT_FDCWD, dir.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) !=
      0) {
    throw std::runtime_error("statx " + dir);
  }
  // Nanoseconds since the epoch: 2 s and 5 ns make 2000000005. Where the file system reports no
  // birth this is 0, and a frame that has a birth then does not match.
  const std::uint64_t birth =
      (info.stx_mask & STATX_BTIME) == 0
          ? 0
          : static_cast<std::uint64_t>(info.stx_btime.tv_sec) * 1000000000 +
                info.stx_btime.tv_nsec;
  return frame.Device == makedev(info.stx_dev_major, info.stx_dev_minor) &&
         frame.Inode == info.stx_ino &&
         (frame.Birth == 0 || frame.Birth == birth);
}

void WriteHistory(const std::string& path, const std::string& bytes) {
  // Written beside the history and renamed over it, so the path goes from the old content to the
  // new in one step, with the mode already set.
  const std::string fresh = path + ".test";
  WriteFile(fresh, bytes);
  if (chmod(fresh.c_str(), 0600) != 0 || rename(fresh.c_str(), path.c_str())) {
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace

// Bit by bit, on purpose: an oracle apart from the product's sliced tables
// (platform/posix/crc32c.cpp), so that a fault there is not repeated here.
unsigned Crc32c(const std::string& bytes) {
  // The usual CRC-32C form: start from all ones, shift right with the reflected polynomial, invert
  // at the end. Empty input gives 0, and "123456789" gives E3069283.
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char c : bytes) {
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

namespace {

// The runs of dir that no undo took back, newest first: a mark takes back
// the newest run before it that no mark took back yet.
std::vector<const Frame*> LiveRuns(const std::vector<Frame>& frames,
                                   const std::string& dir) {
  std::vector<const Frame*> runs;
  // Marks met on the way back that still wait for their run. For run A, run B, mark, run C the
  // walk keeps C, counts the mark, spends it on B and keeps A. A run undone in place spends no
  // mark.
  int marks = 0;
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    if (!Matches(*it, dir)) continue;
    if (it->IsMark()) {
      ++marks;
    } else if (it->Live && marks == 0) {
      runs.push_back(&*it);
    } else if (it->Live) {
      --marks;
    }
  }
  return runs;
}

}  // namespace

std::vector<std::string> JournalTexts(const std::string& drive_c,
                                      const std::string& dir) {
  std::vector<std::string> texts;
  if (!Exists(HistoryPath(drive_c))) return texts;
  const std::vector<Frame> frames = Frames(ReadFile(HistoryPath(drive_c)));
  for (const Frame* run : LiveRuns(frames, dir)) texts.push_back(run->Lines);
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

void ReplaceJournal(const std::string& drive_c, const std::string& dir,
                    const std::string& text, unsigned long long birth) {
  const std::string history = ReadFile(HistoryPath(drive_c));
  std::vector<Frame> frames = Frames(history);
  const std::vector<const Frame*> runs = LiveRuns(frames, dir);
  if (runs.empty()) throw std::runtime_error("no journal of " + dir);
  // LiveRuns gives pointers to const, so the distance from the start of the vector is used to
  // reach the same frame for writing.
  Frame& newest =
      frames[static_cast<std::size_t>(runs.front() - frames.data())];
  newest.Lines = text;
  if (birth != kSameBirth) newest.Birth = birth;
  // The rebuilt file ends with the last frame that checked out; bytes after it are not carried
  // over.
  std::string bytes = history.substr(0, 16);
  for (const Frame& frame : frames) bytes += Framed(frame);
  WriteHistory(HistoryPath(drive_c), bytes);
}

std::string JournalFrame(const std::string& drive_c, const std::string& dir) {
  const std::string history = ReadFile(HistoryPath(drive_c));
  const std::vector<Frame> frames = Frames(history);
  const std::vector<const Frame*> runs = LiveRuns(frames, dir);
  if (runs.empty()) throw std::runtime_error("no journal of " + dir);
  // Cut from the file's own bytes, not encoded again; 56 is header and footer, so 10 bytes of
  // lines give 66.
  return history.substr(runs.front()->Offset, 56 + runs.front()->Lines.size());
}

void AppendToHistory(const std::string& drive_c, const std::string& bytes) {
  // There is no O_CREAT, so the history must exist already; a short write counts as a failure too.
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
  frame.Device = device;
  frame.Inode = inode;
  frame.Lines = lines;
  // Birth stays 0, which Matches takes for whatever birth the directory has. The mark below
  // carries the same key and goes out in the same append.
  std::string bytes = Framed(frame);
  if (!live) {
    unsigned char mark[kMarkSize];
    EncodeMark({{device, inode}, 0}, mark);
    bytes.append(reinterpret_cast<const char*>(mark), sizeof mark);
  }
  AppendToHistory(drive_c, bytes);
}

void RewriteMarkedInPlace(const std::string& drive_c) {
  const std::string history = ReadFile(HistoryPath(drive_c));
  const std::vector<Frame> frames = Frames(history);
  std::vector<bool> undone(frames.size());
  std::vector<bool> taken(frames.size());
  for (std::size_t mark = 0; mark < frames.size(); ++mark) {
    if (!frames[mark].IsMark()) continue;
    // Goes from the frame before the mark down to 0, and not at all for a mark at 0. After run A,
    // run B, mark, mark, the first mark takes B and the second, finding B undone, takes A. Keys
    // must be equal here, birth included.
    for (std::size_t run = mark; run-- > 0;) {
      const Frame& frame = frames[run];
      if (!frame.IsMark() && !undone[run] &&
          frame.Device == frames[mark].Device &&
          frame.Inode == frames[mark].Inode &&
          frame.Birth == frames[mark].Birth) {
        undone[run] = true;
        break;
      }
    }
    // Set even when no run was found, so no mark reaches the new file.
    taken[mark] = true;
  }
  // Eight bytes of tag and the eight that followed the old one keep the opening at 16 bytes, where
  // Frames expects the first frame.
  std::string bytes = "velmorH1" + history.substr(8, 8);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (taken[i]) continue;
    std::string frame =
        history.substr(frames[i].Offset, 56 + frames[i].Lines.size());
    if (undone[i]) frame[3] = 'U';
    bytes += frame;
  }
  WriteHistory(HistoryPath(drive_c), bytes);
}

int RecordsOf(const std::string& drive_c, unsigned long long device,
              unsigned long long inode) {
  int count = 0;
  for (const Frame& frame : Frames(ReadFile(HistoryPath(drive_c)))) {
    // Runs taken back count as well, and birth is not compared.
    if (frame.Device == device && frame.Inode == inode && !frame.IsMark()) {
      ++count;
    }
  }
  return count;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  // Two blanks in a row give an empty field, but a blank at the end gives none: "a  b " becomes
  // "a", "" and "b", and Joined then returns it without the last blank.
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

std::string PercentDecoded(const std::string& encoded) {
  std::string bytes;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    // Both digits must be there: "%41b" becomes "Ab", while the cut-off "a%2" stays as it is. For
    // "%zz" stoi throws.
    if (encoded[i] == '%' && i + 2 < encoded.size()) {
      bytes +=
          static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      bytes += encoded[i];
    }
  }
  return bytes;
}
