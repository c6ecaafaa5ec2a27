// Writing the undo journal, and the form of its lines.
#include "engine/journal.h"

#include <charconv>

#include "engine/pass_one.h"
#include "engine/run_state.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/journal_file.h"
#include "platform/text_file.h"
#include "screens/screens.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool NeedsEscape(unsigned char c) { return c < 0x21 || c > 0x7E || c == '%'; }

void AppendEscaped(std::string& line, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (NeedsEscape(byte)) {
      line += '%';
      line += kHexDigits[byte >> 4];
      line += kHexDigits[byte & 0x0F];
    } else {
      line += c;
    }
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The one written form of every byte is the only one read back.
bool Unescape(std::string_view field, ShortText& text) {
  Assign(text, "");
  for (std::size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    if (NeedsEscape(static_cast<unsigned char>(c)) && c != '%') return false;
    if (c == '%') {
      if (i + 2 >= field.size()) return false;
      const int high = HexValue(field[i + 1]);
      const int low = HexValue(field[i + 2]);
      if (high < 0 || low < 0) return false;
      c = static_cast<char>(high * 16 + low);
      if (!NeedsEscape(static_cast<unsigned char>(c))) return false;
      i += 2;
    }
    if (text.Length == kShortTextMax) return false;
    Append(text, std::string_view(&c, 1));
  }
  return true;
}

void AppendNumber(std::string& line, std::uint64_t number, int base) {
  char digits[32];
  const auto end =
      std::to_chars(digits, digits + sizeof digits, number, base).ptr;
  for (char* p = digits; p != end; ++p) {
    if (*p >= 'a' && *p <= 'f') *p = static_cast<char>(*p - 'a' + 'A');
  }
  line.append(digits, end);
}

bool ParseNumber(std::string_view field, int base, std::uint64_t& number) {
  if (field.empty() || field.size() > 22) return false;
  for (const char c : field) {
    if (c >= 'a' && c <= 'f') return false;  // one written form only
  }
  std::uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(field.data(), field.data() + field.size(), value, base);
  if (error != std::errc() || end != field.data() + field.size()) return false;
  number = value;
  return true;
}

// Splits off the text up to the next blank.
std::string_view NextField(std::string_view& rest) {
  const std::size_t blank = rest.find(' ');
  const std::string_view field = rest.substr(0, blank);
  rest = blank == std::string_view::npos ? std::string_view()
                                         : rest.substr(blank + 1);
  return field;
}

// A name the enumeration could have delivered for a file of this
// directory: anything else could lead a move out of it.
bool IsFileName(const ShortText& name) {
  if (name.Length == 0 || name == "." || name == ".." || name == kStagingName) {
    return false;
  }
  return View(name).find_first_of(std::string_view("/\\\r\n\x1a\0", 6)) ==
         std::string_view::npos;
}

void StopJournalUnwritten() {
  ShowStop(Stop::kJournalNotWritten);
  DosDelete(Run.ListFile.Name);
  DosDelete(Run.ReadOnlyListFile.Name);
  DosDeleteDir(MakeText(kStagingName));
  Run.Stopped = true;
}

// The entry of the listed file Run.SourcePath, known as Run.FileName
// after BuildNewName. False when the file is gone: its move fails too.
bool QueryEntry(JournalEntry& entry) {
  FileIdentity identity;
  if (DosQueryPathIdentity(Run.SourcePath, identity) != NO_ERROR) return false;
  entry.NewName = Run.FileName;
  entry.Id = identity.Id;
  entry.Size = identity.Size;
  entry.Mode = identity.HostMode;
  return true;
}

}  // namespace

bool NameJournal() {
  if (DosQueryCurrentDirId(Run.DirId) != NO_ERROR) return false;
  ShortText name = MakeText(kJournalDirName);
  std::string id;
  AppendNumber(id, Run.DirId.Device, 16);
  id += '-';
  AppendNumber(id, Run.DirId.Inode, 16);
  Append(name, "\\");
  Append(name, id);
  JournalAssign(Run.Journal, name);
  return true;
}

std::string DirectoryLine(const ShortText& dir) {
  std::string line = "directory ";
  AppendEscaped(line, View(dir));
  return line;
}

std::string IdentityLine(const FileId& id) {
  std::string line = "identity ";
  AppendNumber(line, id.Device, 16);
  line += ' ';
  AppendNumber(line, id.Inode, 16);
  return line;
}

void FormatEntryLine(const JournalEntry& entry, std::string& line) {
  line.clear();
  AppendEscaped(line, View(entry.OldName));
  line += ' ';
  AppendEscaped(line, View(entry.NewName));
  line += ' ';
  AppendNumber(line, entry.Id.Device, 16);
  line += ' ';
  AppendNumber(line, entry.Id.Inode, 16);
  line += ' ';
  AppendNumber(line, entry.Size, 10);
  line += ' ';
  AppendNumber(line, entry.Mode, 8);
  line += '\n';
}

bool ParseEntryLine(std::string_view line, JournalEntry& entry) {
  std::string_view rest = line;
  const std::string_view old_name = NextField(rest);
  const std::string_view new_name = NextField(rest);
  const std::string_view device = NextField(rest);
  const std::string_view inode = NextField(rest);
  const std::string_view size = NextField(rest);
  const std::string_view mode = NextField(rest);
  std::uint64_t mode_bits = 0;
  if (!rest.empty() || line.empty() || line.back() == ' ' ||
      !Unescape(old_name, entry.OldName) ||
      !Unescape(new_name, entry.NewName) || !IsFileName(entry.OldName) ||
      !IsFileName(entry.NewName) || !ParseNumber(device, 16, entry.Id.Device) ||
      !ParseNumber(inode, 16, entry.Id.Inode) ||
      !ParseNumber(size, 10, entry.Size) || !ParseNumber(mode, 8, mode_bits) ||
      mode_bits > 07777) {
    return false;
  }
  entry.Mode = static_cast<std::uint32_t>(mode_bits);
  return true;
}

bool ParseEndLine(std::string_view line, std::int64_t max,
                  std::int64_t& count) {
  if (!line.starts_with("end ")) return false;
  std::uint64_t value = 0;
  if (!ParseNumber(line.substr(4), 10, value) ||
      value > static_cast<std::uint64_t>(max)) {
    return false;
  }
  count = static_cast<std::int64_t>(value);
  return true;
}

void WriteJournal() {
  if (Run.TotalCount == 0) return;
  if (!NameJournal() || JournalRewrite(Run.Journal) != NO_ERROR) {
    StopJournalUnwritten();
    return;
  }
  std::string line = kJournalVersionLine;
  line += '\n';
  line += DirectoryLine(Run.CurDir);
  line += '\n';
  line += IdentityLine(Run.DirId);
  line += '\n';
  JournalWrite(Run.Journal, line);
  // The names of pass 1, from where pass 1 takes them.
  std::int64_t entries = 0;
  JournalEntry entry;
  if (StartPassOne() != NO_ERROR) {
    JournalDiscard(Run.Journal);
    StopJournalUnwritten();
    return;
  }
  while (NextPassOneName()) {
    if (!PassOnePathsFit()) continue;
    Assign(entry.OldName, ListedName());
    if (!QueryEntry(entry)) continue;
    FormatEntryLine(entry, line);
    JournalWrite(Run.Journal, line);
    ++entries;
  }
  TextClose(Run.ListFile);
  // A list read short would let pass 1 move files the journal lacks.
  if (Run.FileCount != Run.TotalCount) {
    JournalDiscard(Run.Journal);
    StopJournalUnwritten();
    return;
  }
  line = "end ";
  AppendNumber(line, static_cast<std::uint64_t>(entries), 10);
  line += '\n';
  JournalWrite(Run.Journal, line);
  if (JournalCommit(Run.Journal) != NO_ERROR) StopJournalUnwritten();
}

bool JournalKeptHere() {
  if (!NameJournal()) return false;
  const bool kept = JournalReset(Run.Journal) == NO_ERROR;
  JournalClose(Run.Journal);
  return kept;
}
