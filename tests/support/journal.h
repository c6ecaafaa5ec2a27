// The undo journal's history on drive C:, read and written by the tests: a
// frame per run (the directory's device, inode and birth, the lines, a
// CRC-32C) and a frame whose lines are one zero byte per undo's mark. The tests
// read it on their own, an independent oracle of its form (up to the first
// frame that does not check out); what they plant is framed by velmor's own
// encoder, so that it is framed exactly as a run frames it.
#ifndef VELMOR_TESTS_SUPPORT_JOURNAL_H_
#define VELMOR_TESTS_SUPPORT_JOURNAL_H_

#include <string>
#include <vector>

// The bytes a name in the journal's %XX encoding stands for (a journal
// line's field, a JSON record's _raw), decoded on the tests' own.
std::string PercentDecoded(const std::string& encoded);

// <drive_c>/journal/history.
std::string HistoryPath(const std::string& drive_c);

// The lines of every live journal of dir (matched by device and inode),
// newest first; empty when there is no history.
std::vector<std::string> JournalTexts(const std::string& drive_c,
                                      const std::string& dir);

// Whether a journal of dir is kept, and the newest one's lines.
bool JournalKept(const std::string& drive_c, const std::string& dir);
std::string JournalText(const std::string& drive_c, const std::string& dir);

// Writes the history anew with the newest live journal of dir holding text
// instead, framed and checksummed whole, and bound to the birth given (as
// a journal of a directory made earlier in the same place); every other
// record stays.
inline constexpr unsigned long long kSameBirth = ~0ULL;
void ReplaceJournal(const std::string& drive_c, const std::string& dir,
                    const std::string& text,
                    unsigned long long birth = kSameBirth);

// The newest live journal of dir as its frame holds it (header, lines,
// footer), to append again as it is or with bytes changed.
std::string JournalFrame(const std::string& drive_c, const std::string& dir);

// Appends bytes to the history as they are, as a crash in an append
// leaves them.
void AppendToHistory(const std::string& drive_c, const std::string& bytes);

// Appends a whole record, framed and checksummed, for the directory of the
// given device and inode (birth 0), live or undone (followed by a mark).
void AppendRecord(const std::string& drive_c, unsigned long long device,
                  unsigned long long inode, const std::string& lines,
                  bool live);

// Writes the history anew as velmor wrote it before an undo's mark was a
// record of its own: every mark dropped and its run marked undone in place.
void RewriteMarkedInPlace(const std::string& drive_c);

// How many whole records of runs of that device and inode the history holds.
int RecordsOf(const std::string& drive_c, unsigned long long device,
              unsigned long long inode);

// The blank-separated fields of a journal line, and fields (or lines) joined
// again with between, so that a test can edit one field of an entry.
std::vector<std::string> Fields(const std::string& line);
std::string Joined(const std::vector<std::string>& fields, char between);

// The CRC-32C of bytes, computed on the tests' own (bit by bit, apart from
// the product's).
unsigned Crc32c(const std::string& bytes);

#endif  // VELMOR_TESTS_SUPPORT_JOURNAL_H_
