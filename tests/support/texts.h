// The texts a run is expected to show, written out here as literals: the
// tests are an oracle of the product's texts independent of screens/, so
// nothing here is taken from the product's own headers (the maker's texts,
// set by the build, are the one exception).
//
//   k...Line           whole lines of the transcript
//   k...Label          the left part of a count line
//   Screen, UpTo       a transcript from lines; a text padded to a column
//   PlainText          the LF lines of a Unix option
//   BannerLines, RunLines, QuietReadOnlyLine, HelpScreen, UsageLines,
//   UnknownOptionText
//                      whole blocks of a run and the help screen
//   ExpectQuietRun, ExpectStopped
//                      checks of a quiet run's transcript
//   Printable          a text as a failure message can show it
#ifndef VELMOR_TESTS_SUPPORT_TEXTS_H_
#define VELMOR_TESTS_SUPPORT_TEXTS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/launch.h"

inline constexpr char kQuietLine[] = " VELMOR is working...";
inline constexpr char kDoneLine[] = " Done";
inline constexpr char kFilesRemainLine[] = "Files remain in $&$QX$&$.";
// Part of the line of a file that pass 1 leaves under its name:
// "<old name> keeps its name: <why>".
inline constexpr char kKeepsNameLabel[] = " keeps its name: ";
// The lines of an interrupted run that a run finishes first begin so.
inline constexpr char kInterruptedLabel[] = "Interrupted run";
inline constexpr char kWaitingLine[] =
    "Waiting for another VELMOR run to finish...";
inline constexpr char kNotCreatedLine[] =
    "Work files cannot be created on drive C:. PROGRAM STOPPED!";
inline constexpr char kNotWrittenLine[] =
    "Work files cannot be written on drive C:. PROGRAM STOPPED!";
// Why the work files cannot be created, where drive C: tells it.
inline constexpr char kDriveCMissingLine[] =
    "Drive C: has no directory: VELMOR_DRIVE_C is not set and HOME is not an "
    "absolute path.";
inline constexpr char kDriveCInsideDirLine[] =
    "Drive C: is this directory or lies inside it.";
inline constexpr char kDriveCNotPrivateLine[] =
    "Drive C: is not yours alone (another owner, or writable by others).";
inline constexpr char kStagingUnusableLine[] =
    "Staging directory $&$QX$&$ cannot be used. PROGRAM STOPPED!";
inline constexpr char kInsideStagingLine[] =
    "Current directory is a staging directory $&$QX$&$. PROGRAM STOPPED!";
inline constexpr char kCurrentDirStopLine[] =
    "Current directory cannot be read. PROGRAM STOPPED!";
inline constexpr char kLimitStopLine[] =
    "More than 99999 files found in this directory. PROGRAM STOPPED!";
inline constexpr char kWidthStopLine[] =
    "Numbers would need more digits: --widen renumbers every file. PROGRAM "
    "STOPPED!";
inline constexpr char kNumberStopLine[] =
    "Numbers would pass 99999 in this directory. PROGRAM STOPPED!";
inline constexpr char kNewWidthStopLine[] =
    "An entry not renamed has a number of the new width. PROGRAM STOPPED!";
inline constexpr char kPressEnterLine[] = " Press ENTER to continue...";
inline constexpr char kJournalNotWrittenLine[] =
    "Undo journal cannot be written on drive C:. PROGRAM STOPPED!";
inline constexpr char kDriveCNotLockedLine[] =
    "Drive C: cannot be locked against another run: its file system refuses "
    "locks.";
inline constexpr char kNothingToUndoLine[] = "Nothing to undo here.";
// --recursive: the lines of a directory the walk skips.
inline constexpr char kDirUnreadableLine[] =
    "Directory cannot be read. SKIPPED!";
inline constexpr char kDirPathTooLongLine[] =
    "Directory path is too long. SKIPPED!";
inline constexpr char kDirNameNotCarriedLine[] =
    "Directory name holds CR, LF, Ctrl-Z or a backslash. SKIPPED!";
inline constexpr char kJournalDamagedLine[] =
    "Undo journal is damaged; nothing was changed.";
inline constexpr char kHistoryDamagedElsewhereLine[] =
    "Undo history on drive C: holds damaged records of other directories; "
    "they were skipped.";
inline constexpr char kJournalNotTrustedLine[] =
    "Undo journal on drive C: is not yours alone (another owner, or writable "
    "by others); nothing was changed.";
// After the files an undo leaves: its journal stays, or it is let go.
inline constexpr char kUndoKeptLine[] =
    "The journal stays for another velmor --undo once the way is clear; to go "
    "on past a file left, rename it or move it away.";
inline constexpr char kUndoWouldKeepLine[] =
    "The journal would stay for another velmor --undo once the way is clear; "
    "to go on past a file left, rename it or move it away.";
inline constexpr char kUndoLetGoLine[] =
    "The files left stay as they are; the next velmor --undo takes back the "
    "run before.";
inline constexpr char kUndoWouldLetGoLine[] =
    "The files left would stay as they are; a second velmor --undo would take "
    "back the run before.";
// "Runs that velmor --undo can take back here: <runs>."
std::string UndoableRunsLine(int runs);

inline constexpr char kFoundLabel[] = " Files found to rename ...";
inline constexpr char kReadOnlyLabel[] = " ReadOnly file(s) found...";
inline constexpr char kLoop1Label[] = " Processing loop 1/2 ...";
inline constexpr char kLoop2Label[] = " Processing loop 2/2 ...";
inline constexpr char kUndoFoundLabel[] = " Files in the undo journal ...";
inline constexpr char kUndoLoop1Label[] = " Restoring loop 1/2 ...";
inline constexpr char kUndoLoop2Label[] = " Restoring loop 2/2 ...";

// Joined with CR LF after every line.
std::string Screen(const std::vector<std::string>& lines);

// Joined with LF after every line, as the Unix options write them.
std::string PlainText(const std::vector<std::string>& lines);

// A text padded with blanks to end in column - 1, so that what follows
// stands at column.
std::string UpTo(std::string text, std::size_t column);

// The banner block of a normal run, up to the empty line before the scan.
std::vector<std::string> BannerLines();

// A whole normal run that found files and read_only read-only files among
// them, banner to the closing empty line.
std::vector<std::string> RunLines(int found, int read_only);

// The line that reports read-only files and their changed attributes.
std::string QuietReadOnlyLine(int read_only);

// The help screen up to its prompt, which ends it without a line end.
std::string HelpScreen();

// The lines of --help.
std::vector<std::string> UsageLines();

// What an unknown first argument writes to standard error, with the
// argument as it is echoed.
std::string UnknownOptionText(const std::string& echoed);

// Checks a quiet run's transcript: it began, said whether files remain,
// and ended with " Done"; the read-only line and the waiting line may
// stand in between.
void ExpectQuietRun(const RunResult& result, bool files_remain);

// A run that stopped with message before it moved anything.
void ExpectStopped(const RunResult& result, const std::string& message);
// The same with the line that says why after the stop's.
void ExpectStopped(const RunResult& result, const std::string& message,
                   const std::string& reason);

// Control bytes, bytes above 0x7e and backslashes as \xNN.
std::string Printable(std::string_view text);

// How often text stands in output, none overlapping.
int Occurrences(const std::string& output, const std::string& text);

#endif  // VELMOR_TESTS_SUPPORT_TEXTS_H_
