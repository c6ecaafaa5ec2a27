// The cases an undo must get right, the same on every file system: each
// makes a directory DOCS, renames it with a run, and then brings it to the
// state the case is about (files moved as a killed run leaves them, a
// journal edited). For every case the undo's preview counts what the undo
// then does, every old name comes back with its content and mode, and the
// journal goes once every file is back or can never come back.
//
//   UndoCase, UndoCases   the table
//   ExpectUndoCase        one case made, undone and checked
#ifndef VELMOR_TESTS_SUPPORT_UNDO_CASES_H_
#define VELMOR_TESTS_SUPPORT_UNDO_CASES_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// What a file system does that the cases depend on.
struct UndoGround {
  std::string DriveC;
  bool FoldsCase = false;
  bool KeepsModes = true;
};

struct UndoCase {
  std::string What;
  // The files made before the run (content: "content of " and the name),
  // with their modes.
  std::vector<std::pair<std::string, mode_t>> Files;
  // Second names (hard links) made before the run: the link, then the name
  // it is made to. A file system without links skips the case.
  std::vector<std::pair<std::string, std::string>> Links;
  // After the run: brings dir and its journal (in the history on
  // drive_c) to the state of the case.
  std::function<void(const std::string& dir, const std::string& drive_c)> After;
  int Left = 0;  // files the undo is to leave
  // Old names whose files the undo is to leave where they are.
  std::vector<std::string> NotBack;
};

std::vector<UndoCase> UndoCases();

// Whether a case is made of hard or symbolic links, which a file system
// without links cannot make.
bool NeedsLinks(const UndoCase& undo_case);

// Makes the case in dir (a directory named DOCS, not there yet), runs it,
// undoes it, and checks it. False, with why, when the file system cannot
// make the case.
bool ExpectUndoCase(const UndoCase& undo_case, const std::string& dir,
                    const UndoGround& ground, std::string& why);

// The newest journal of dir with field (0: old name, 1: new name,
// 2: device, 3: inode, 4: birth, 5: size, 6: mode) of the file line of
// old_name set to value.
void EditJournalEntry(const std::string& drive_c, const std::string& dir,
                      const std::string& old_name, int field,
                      const std::string& value);

// A journal field for a number: hexadecimal (device, inode) or decimal.
std::string JournalHex(unsigned long long number);

#endif  // VELMOR_TESTS_SUPPORT_UNDO_CASES_H_
