// The screen texts, as literal lines in the order they appear.
#include "screens/screens.h"

#include <string>

#include "platform/console.h"
#include "screens/maker.h"
#include "screens/records.h"

namespace {

// Writes text as it stands and ends the line, so fixed wording goes through here. Names and paths
// are written with ConsoleWriteEscaped instead, because their bytes come from the file system or
// the command line.
void Line(std::string_view text) {
  ConsoleWrite(text);
  ConsoleEndLine();
}

// Messages that must not run on from whatever stands on the current line.
void OwnLine(std::string_view text) {
  // The line is ended only if something stands on it. An unconditional end would put a blank line
  // above the message whenever the cursor is already at the start of a line.
  if (!ConsoleLineIsEmpty()) ConsoleEndLine();
  Line(text);
}

// A walk through a tree never clears the screen: each directory's heading
// stays above its screen, and the screens of the directories before it.
bool screen_kept = false;

// Leaves the line open after the number, so a later call can go back to column 40 and write the
// next number in the same place. The caller ends the line.
void NumberAt40(std::int32_t number) {
  ConsoleGotoColumn(40);
  ConsoleWriteNumber(number);
}

}  // namespace

// The count and character constructor of std::string builds a row of 79 stars. The help screen and
// the banner share it, so their frames stay equally wide.
void WriteStarLine() { Line(std::string(79, '*')); }

void ShowHelp() {
  ConsoleClearScreen();
  WriteStarLine();
  Line("       VELMOR - 0.9.1  OS/2  23JUN2000 - Helping Information");
  WriteStarLine();
  Line("");
  Line(
      " This utility renames all files by the name of current directory plus "
      "an index.");
  Line("");
  Line(
      " The directory name is for example "
      "\"C:\\PATH_ONE\\PATH_TWO\\PATH_THREE\"");
  Line(" Then all files (max. 99999) will be renamed by");
  Line("");
  Line(" PATH_THREE_00001.* up to PATH_THREE_99999.*");
  Line("");
  Line(" File names will be given according to 8.3 convention.");
  Line("");
  WriteStarLine();
  Line(std::string(" ") + kMakerCreditLine);
  Line(std::string(" EMail:    ") + kMakerEmail);
  Line(std::string(" Homepage: ") + kMakerHomepage);
  WriteStarLine();
  Line("");
  // Written without a line end, so the cursor waits behind the prompt. The line read into answer
  // is dropped; reading it only holds the screen until Enter.
  ConsoleWrite(" Press ENTER to continue...");
  ShortText answer;
  ConsoleReadLine(answer);
}

// Plain lines with no screen clearing and no waiting, unlike ShowHelp. The text repeats rules kept
// elsewhere: the words, their pairs and the modifiers each command takes are decided in
// shell/arguments.cpp, so a change there needs one here.
void ShowUsage() {
  Line("Usage: velmor [MODIFIER]... [COMMAND]");
  Line("Rename every ordinary, non-empty file of the current directory to the");
  Line("directory's name, an underscore and a running number.");
  Line("");
  Line("  velmor                      rename, showing the full screen");
  Line("  velmor --quiet              rename quietly");
  Line(
      "  velmor /q                   the same as --quiet; ignores what "
      "follows");
  Line("  velmor /?                   the help screen; waits for Enter");
  Line(
      "  velmor --dry-run            show what a run would do; change nothing");
  Line(
      "  velmor --undo [--dry-run]   give the last run's files their old "
      "names");
  Line("  velmor --dry-run --undo     the same as --undo --dry-run");
  Line(
      "  velmor --recursive [COMMAND] a run, /q, --quiet, --dry-run or --undo");
  Line("                              here and in every directory below");
  Line("  velmor --json [COMMAND]     JSON Lines for programs, for a run,");
  Line(
      "                              --quiet, --dry-run and --undo "
      "[--dry-run]");
  Line("  velmor --help               this text");
  Line("  velmor --version            the version");
  Line("  velmor --append [COMMAND]   files that carry a number keep it; the");
  Line(
      "                              others get the numbers after the highest");
  Line(
      "  velmor --append --widen     the same; where numbers need more "
      "digits,");
  Line(
      "                              every file is renumbered at the new "
      "width");
  Line("");
  Line("Modifiers, before a run, --quiet or --dry-run:");
  Line("  --order=natural             number by the numbers in the names:");
  Line("                              IMG_2 before IMG_10");
  Line("  --order=mtime               number the oldest file first");
  Line("  --group                     one number for the files of one name");
  Line("                              before the extension, and their");
  Line("                              sidecars (IMG_1.CR2, .JPG, .CR2.xmp)");
  Line("");
  Line("Work files: $VELMOR_DRIVE_C, else $XDG_STATE_HOME/velmor,");
  Line("else ~/.local/state/velmor.");
  Line("Exit status: 0 when a run ends, done or stopped, and when --undo puts");
  Line("every file back; 1 when --undo leaves files (with --recursive, in any");
  Line("directory, or passes one over); 2 for an unknown option, an argument");
  Line("after a command that begins with --, or modifiers that do not go");
  Line("together. With --json: 0 when every file is done, 1 when the command");
  Line("stops or leaves files.");
  Line("See velmor(1).");
}

void ShowVersion() { Line("velmor 0.9.1"); }

void ShowUnknownOption(std::string_view argument) {
  ConsoleWrite("Unknown option: ");
  // An empty argument would leave the line saying nothing.
  if (argument.empty()) ConsoleWrite("\"\" (an empty argument)");
  // For an empty argument this adds nothing after the quotes written above. Any other argument is
  // escaped, as it is arbitrary text from the command line.
  ConsoleWriteEscaped(argument);
  ConsoleEndLine();
  Line("Try 'velmor --help'.");
}

void ShowQuietLine() { Line(" VELMOR is working..."); }

// Leaves the frame open: the closing star line comes from ShowBannerEnd, so lines written between
// the two calls stand inside the banner.
void ShowBanner() {
  // Once ShowWalkDir has run, screen_kept is true and nothing here sets it back, so a later banner
  // is written below what is already there.
  if (!screen_kept) ConsoleClearScreen();
  WriteStarLine();
  Line(std::string(" VELMOR - Version 0.9.1  OS/2  23JUN2000       ") +
       kMakerBannerCredit);
  WriteStarLine();
  Line("     Type:   \"VELMOR /?\"   to show helping text.");
  Line("             \"VELMOR /q\"   to hide display massages.");
}

void ShowBannerEnd() {
  WriteStarLine();
  Line("");
}

void ShowWaiting() { OwnLine("Waiting for another VELMOR run to finish..."); }

void ShowScanStart() {
  // Ends the line without asking whether it is empty, so after a finished line this gives a blank
  // line. The text after it stays open for ShowFilesFound, which puts the count at column 40 of
  // the same line.
  ConsoleEndLine();
  ConsoleWrite(" Files found to rename ...");
}

void ShowFilesFound(std::int32_t count) {
  NumberAt40(count);
  ConsoleEndLine();
}

// Opens a line that ShowReadOnlyDone completes with the count at column 40 and the note at column
// 60. Anything written between them would land on this line.
void ShowReadOnlyStart() { ConsoleWrite(" ReadOnly file(s) found..."); }

void ShowReadOnlyDone(std::int32_t count) {
  NumberAt40(count);
  ConsoleGotoColumn(60);
  Line("Attr. changed.");
}

// First of three steps on one line: this text, then ShowRunningIndex at column 40 as often as
// wanted, then ShowLoopDone at column 60, which ends the line.
void ShowLoopStart(Loop loop) {
  ConsoleWrite(loop == Loop::kFirst ? " Processing loop 1/2 ..."
                                    : " Processing loop 2/2 ...");
}

void ShowRunningIndex(std::int32_t index) { NumberAt40(index); }

void ShowLoopDone(Loop loop) {
  ConsoleGotoColumn(60);
  Line("Done");
  // The blank line sets the finished second pass apart from what follows. After the first pass it
  // would split the two loop lines.
  if (loop == Loop::kSecond) Line("");
}

void ShowQuietDone() { Line(" Done"); }

namespace {

// Both members point at string literals, which live as long as the program, so the struct can be
// copied and returned freely.
struct StopWords {
  const char* Code;  // for --json's summary
  const char* Text;
};

// One overload per enum, so the argument's type picks the table. The code is a stable word that
// programs reading the JSON summary compare, while the text is for people; rewording the text must
// leave the code alone.
StopWords WordsOf(Stop stop) {
  switch (stop) {
    case Stop::kCurrentDirectory:
      return {"current_directory",
              "Current directory cannot be read. PROGRAM STOPPED!"};
    case Stop::kWorkFilesNotCreated:
      return {"work_files_not_created",
              "Work files cannot be created on drive C:. PROGRAM STOPPED!"};
    case Stop::kStagingUnusable:
      return {"staging_unusable",
              "Staging directory $&$QX$&$ cannot be used. PROGRAM STOPPED!"};
    case Stop::kWorkFilesNotWritten:
      return {"work_files_not_written",
              "Work files cannot be written on drive C:. PROGRAM STOPPED!"};
    case Stop::kJournalNotWritten:
      return {"journal_not_written",
              "Undo journal cannot be written on drive C:. PROGRAM STOPPED!"};
    case Stop::kInsideStaging:
      return {"inside_staging",
              "Current directory is a staging directory $&$QX$&$. PROGRAM "
              "STOPPED!"};
    case Stop::kNumbersWouldWiden:
      return {"numbers_would_widen",
              "Numbers would need more digits: --widen renumbers every file. "
              "PROGRAM STOPPED!"};
    case Stop::kNumbersWouldPass99999:
      return {"numbers_would_pass_99999",
              "Numbers would pass 99999 in this directory. PROGRAM STOPPED!"};
    case Stop::kNumberedAtNewWidth:
      return {"numbered_at_new_width",
              "An entry not renamed has a number of the new width. PROGRAM "
              "STOPPED!"};
  }
  // Reached only by a value that matches no case. The switch has no default, so a compiler that
  // warns about unhandled enumerators can point at a Stop added without words.
  return {"", ""};
}

// These sentences explain a stop already shown, so they do not repeat that the program stopped. As
// above, an unmatched value gives two empty strings, never null pointers.
StopWords WordsOf(StopReason reason) {
  switch (reason) {
    case StopReason::kDriveCMissing:
      return {"drive_c_missing",
              "Drive C: has no directory: VELMOR_DRIVE_C is not set and HOME "
              "is not an absolute path."};
    case StopReason::kDriveCInsideDir:
      return {"drive_c_inside_dir",
              "Drive C: is this directory or lies inside it."};
    case StopReason::kDriveCNotPrivate:
      return {"drive_c_not_private",
              "Drive C: is not yours alone (another owner, or writable by "
              "others)."};
    case StopReason::kDriveCNotLocked:
      return {"drive_c_not_locked",
              "Drive C: cannot be locked against another run: its file "
              "system refuses locks."};
  }
  return {"", ""};
}

}  // namespace

// The same text goes to the screen and to KeepStop, which is how the JSON summary can carry
// exactly what the screen would show.
void ShowStop(Stop stop) {
  const StopWords words = WordsOf(stop);
  OwnLine(words.Text);
  KeepStop(words.Code, words.Text);
}

// Call it after ShowStop. It uses Line, not OwnLine, because ShowStop has ended its own line, and
// so the reason stands directly below the stop it explains.
void ShowStopReason(StopReason reason) {
  const StopWords words = WordsOf(reason);
  Line(words.Text);
  KeepStopReason(words.Code, words.Text);
}

void ShowWalkDir(std::string_view path, bool first) {
  if (!ConsoleLineIsEmpty()) ConsoleEndLine();
  // Set before the banner of this directory is shown, so that even the first heading of a walk
  // survives it.
  screen_kept = true;
  if (!first) Line("");
  // The path is escaped but the colon is not, and Line ends the heading, so the directory's screen
  // starts on a fresh line.
  ConsoleWriteEscaped(path);
  Line(":");
}

// Outside the unnamed namespace, unlike the two overloads above, because screens.h declares it for
// other callers: they take the code for their records, and ShowDirSkipped takes the text.
SkipWords WordsOf(Skip why) {
  switch (why) {
    case Skip::kCannotBeRead:
      return {"cannot_be_read", "Directory cannot be read. SKIPPED!"};
    case Skip::kPathTooLong:
      return {"path_too_long", "Directory path is too long. SKIPPED!"};
    case Skip::kNameNotCarried:
      return {"name_not_carried",
              "Directory name holds CR, LF, Ctrl-Z or a backslash. SKIPPED!"};
  }
  return {"", ""};
}

// Nothing is kept for the summary here: a skipped directory is not a stop, and the walk can go on
// to the next one.
void ShowDirSkipped(Skip why) { OwnLine(WordsOf(why).Text); }

void ShowTooManyFiles() {
  // Held in one constant so that the line shown and the text kept for the summary cannot drift
  // apart.
  constexpr char kText[] =
      "More than 99999 files found in this directory. PROGRAM STOPPED!";
  // Unconditional, unlike OwnLine. It closes an open line such as the one ShowScanStart leaves
  // while the files are counted; on an empty line it would give a blank one.
  ConsoleEndLine();
  Line(kText);
  KeepStop("too_many_files", kText);
}

void ShowFilesRemain() { OwnLine("Files remain in $&$QX$&$."); }

namespace {

// Returns words with their article, to fit in front of "has that name here." The default takes in
// every other Holder, so a new kind is called a link or special file until it gets a case.
const char* HolderText(Holder holder) {
  switch (holder) {
    case Holder::kDirectory:
      return "a directory";
    case Holder::kEmptyFile:
      return "an empty file";
    case Holder::kFile:
      return "a file";
    default:
      return "a link or special file";
  }
}

// The reason after the colon of a preview line.
void WriteReason(Fate fate, Holder holder, std::int32_t total) {
  // Each argument matters to one case only: holder to kStaysTaken, total to kStaysAfterStop.
  // Callers with neither pass placeholders, as ShowKeepsName does with Holder::kNone and 0. No
  // case ends the line; the caller does.
  switch (fate) {
    case Fate::kStaysTaken:
      ConsoleWrite(HolderText(holder));
      ConsoleWrite(" has that name here.");
      break;
    case Fate::kKeepsNameTooLong:
    case Fate::kStaysTooLong:
      ConsoleWrite("a path would be longer than 255 characters.");
      break;
    case Fate::kStaysAfterStop:
      ConsoleWrite("the run stops after ");
      ConsoleWriteNumber(total);
      // A total of 1 gives "the run stops after 1 move back.", and 3 gives "the run stops after 3
      // moves back."
      ConsoleWrite(total == 1 ? " move back." : " moves back.");
      break;
    case Fate::kStaysNotAFile:
      ConsoleWrite("only files with content are moved back.");
      break;
    default:
      break;
  }
}

}  // namespace

void ShowPreviewMove(std::string_view old_name, std::string_view new_name,
                     std::size_t old_width) {
  ConsoleWriteEscaped(old_name);
  const std::size_t width = EscapedWidth(old_name);
  // Pads the old name so the arrows line up. With old_width 10, a name 7 wide gets 3 spaces and
  // one 12 wide gets none. The comparison is needed because the widths are unsigned: 10 - 12 would
  // wrap to a huge count.
  ConsoleWrite(std::string(old_width > width ? old_width - width : 0, ' '));
  ConsoleWrite(" -> ");
  ConsoleWriteEscaped(new_name);
  ConsoleEndLine();
}

// Builds one sentence from pieces: for 12 and 2 it reads "Files to rename: 12, read-only files to
// release: 2."
void ShowPreviewSummary(std::int32_t count, std::int32_t read_only) {
  ConsoleWrite("Files to rename: ");
  ConsoleWriteNumber(count);
  ConsoleWrite(", read-only files to release: ");
  ConsoleWriteNumber(read_only);
  Line(".");
}

void ShowPreviewKept(std::int32_t count) {
  ConsoleWrite("Files that keep their numbers: ");
  ConsoleWriteNumber(count);
  Line(".");
}

void ShowPreviewRelease(std::string_view name) {
  ConsoleWriteEscaped(name);
  Line(" is read-only: the run makes it writable, and it stays so.");
}

void ShowKeepsName(std::string_view old_name, std::string_view new_name,
                   Fate fate) {
  // This line can come up while a loop line is still open behind its running index, so that line
  // is ended first.
  if (!ConsoleLineIsEmpty()) ConsoleEndLine();
  ConsoleWriteEscaped(old_name);
  ConsoleWrite(" keeps its name: ");
  switch (fate) {
    case Fate::kKeepsNameTaken:
      // The only case that shows new_name, since the clash is over that name in the staging
      // directory. The other reasons concern the file under its old name.
      ConsoleWriteEscaped(new_name);
      Line(" is taken in $&$QX$&$.");
      return;
    case Fate::kKeepsNameChanged:
      Line("it is no longer the file with content that was listed.");
      return;
    case Fate::kKeepsNameFailed:
      Line("it could not be moved.");
      return;
    default:
      // In practice this serves kKeepsNameTooLong, whose reason WriteReason shares with the
      // preview of a file that stays staged. WriteReason leaves the line open, so it is ended
      // here.
      WriteReason(fate, Holder::kNone, 0);
      ConsoleEndLine();
      return;
  }
}

void ShowPreviewFate(std::string_view old_name, std::string_view new_name,
                     Fate fate, Holder holder, std::int32_t total) {
  // These two fates leave the file under its old name, so the preview borrows the sentence of the
  // real run. The fates below concern a file that reaches the staging directory and is not moved
  // back, which needs its new name in the line.
  if (fate == Fate::kKeepsNameTaken || fate == Fate::kKeepsNameTooLong) {
    ShowKeepsName(old_name, new_name, fate);
    return;
  }
  ConsoleWriteEscaped(old_name);
  ConsoleWrite(" stays in $&$QX$&$ as ");
  ConsoleWriteEscaped(new_name);
  ConsoleWrite(": ");
  WriteReason(fate, holder, total);
  ConsoleEndLine();
}

// A leftover has a single name, because an earlier run already gave it the new one. Here kRenamed
// means it comes back from the staging directory; any other fate is shown as staying, with its
// reason.
void ShowPreviewLeftover(std::string_view name, Fate fate, Holder holder,
                         std::int32_t total) {
  ConsoleWriteEscaped(name);
  if (fate == Fate::kRenamed) {
    Line(", left in $&$QX$&$ by an earlier run, comes back.");
    return;
  }
  ConsoleWrite(", left in $&$QX$&$ by an earlier run, stays: ");
  WriteReason(fate, holder, total);
  ConsoleEndLine();
}

void ShowPreviewRemain() { Line("Files would remain in $&$QX$&$."); }

// Shows one step of an interrupted run: the file goes from its old name to the new one.
// ShowFinishBack is for a file that is already staged and has only the way back left.
void ShowFinishMove(std::string_view old_name, std::string_view new_name) {
  ConsoleWrite("Interrupted run: ");
  ConsoleWriteEscaped(old_name);
  ConsoleWrite(" -> ");
  ConsoleWriteEscaped(new_name);
  ConsoleEndLine();
}

void ShowFinishBack(std::string_view new_name) {
  ConsoleWrite("Interrupted run: ");
  ConsoleWriteEscaped(new_name);
  Line(" comes back from $&$QX$&$.");
}

void ShowUnfinished(std::string_view old_name, std::string_view new_name,
                    Unfinished why, Holder holder) {
  if (!ConsoleLineIsEmpty()) ConsoleEndLine();
  ConsoleWrite("Interrupted run: ");
  // Without an old name the arrow is left out too, so the line reads "Interrupted run: NEW stays
  // in ..." and not one that starts with a bare arrow.
  if (!old_name.empty()) {
    ConsoleWriteEscaped(old_name);
    ConsoleWrite(" -> ");
  }
  ConsoleWriteEscaped(new_name);
  switch (why) {
    case Unfinished::kChanged:
      Line(" is not finished: the file is no longer the one it listed.");
      return;
    case Unfinished::kTakenInStaging:
      Line(" is not finished: the new name is taken in $&$QX$&$.");
      return;
    case Unfinished::kTakenHere:
      ConsoleWrite(" stays in $&$QX$&$: ");
      // The one case that uses holder: it tells the user what blocks the name in the directory
      // itself.
      ConsoleWrite(HolderText(holder));
      Line(" has that name here.");
      return;
    case Unfinished::kFailed:
      Line(" is not finished: the move failed.");
      return;
  }
}

// Verb, noun and ending all follow count. A preview of 1 reads "1 file gets the name it gave it.";
// a finished run of 3 reads "3 files have the names it gave them." Zero takes the plural.
void ShowFinished(std::int32_t count, bool preview) {
  if (!ConsoleLineIsEmpty()) ConsoleEndLine();
  ConsoleWrite(preview ? "Interrupted run to finish first: "
                       : "Interrupted run finished: ");
  ConsoleWriteNumber(count);
  ConsoleWrite(count == 1 ? " file " : " files ");
  if (preview) ConsoleWrite(count == 1 ? "gets" : "get");
  if (!preview) ConsoleWrite(count == 1 ? "has" : "have");
  Line(count == 1 ? " the name it gave it." : " the names it gave them.");
}

void ShowUndoableRuns(std::int32_t runs) {
  Line("Runs that velmor --undo can take back here: " + std::to_string(runs) +
       ".");
}

// Not kept as a stop, unlike the two journal messages below: having nothing to undo leaves the
// summary without a stop code.
void ShowNothingToUndo() { OwnLine("Nothing to undo here."); }

void ShowJournalDamaged() {
  constexpr char kText[] = "Undo journal is damaged; nothing was changed.";
  OwnLine(kText);
  KeepStop("journal_damaged", kText);
}

void ShowHistoryDamagedElsewhere() {
  OwnLine(
      "Undo history on drive C: holds damaged records of other directories; "
      "they were skipped.");
  // Kept as a flag of its own, not through KeepStop, because the damaged records are skipped and
  // the undo here can still go on.
  KeepDamageElsewhere();
}

// Like ShowJournalDamaged, this both shows the text and keeps it under a code, so the JSON summary
// can tell the two refusals apart.
void ShowJournalNotTrusted() {
  constexpr char kText[] =
      "Undo journal on drive C: is not yours alone (another owner, or "
      "writable by others); nothing was changed.";
  OwnLine(kText);
  KeepStop("journal_not_trusted", kText);
}

void ShowUndoFound(std::int32_t count) {
  ConsoleWrite(" Files in the undo journal ...");
  NumberAt40(count);
  ConsoleEndLine();
}

void ShowUndoLoopStart(Loop loop) {
  ConsoleWrite(loop == Loop::kFirst ? " Restoring loop 1/2 ..."
                                    : " Restoring loop 2/2 ...");
  // Each move's index overwrites it; a pass that moves nothing shows 0.
  NumberAt40(0);
}

namespace {

// Used both to write a staged name and to measure it, so a change here keeps the preview's columns
// in step. The slash belongs to the prefix, which is 9 characters wide.
constexpr std::string_view kStagingPrefix = "$&$QX$&$/";

// The prefix is fixed text and is written plainly; only the name is escaped. NameInWidth must
// measure exactly what this writes.
void WriteNameIn(std::string_view name, Place place) {
  if (place == Place::kStaging) ConsoleWrite(kStagingPrefix);
  ConsoleWriteEscaped(name);
}

}  // namespace

// For a name whose escaped width is 5 this gives 14 in the staging directory and 5 here. The
// caller takes the widest of these as from_width for ShowUndoPreviewMove.
std::size_t NameInWidth(std::string_view name, Place place) {
  return (place == Place::kStaging ? kStagingPrefix.size() : 0) +
         EscapedWidth(name);
}

void ShowUndoLeft(std::string_view old_name, UndoLeft reason,
                  std::string_view current_name, Place place, Tense tense) {
  if (!ConsoleLineIsEmpty()) ConsoleEndLine();
  ConsoleWriteEscaped(old_name);
  ConsoleWrite(tense == Tense::kDone ? " not restored: "
                                     : " would not be restored: ");
  // Most cases write an opening that ends just before a name, and the code after the switch adds
  // that name and the period. kModeNotGiven is a whole sentence without a name, so it returns at
  // once.
  switch (reason) {
    case UndoLeft::kNotFound:
      ConsoleWrite("no file here or in $&$QX$&$ is the one the run named ");
      // In this case current_name completes "the one the run named", so it must be the name the
      // run gave, not a place where a file was found.
      break;
    case UndoLeft::kChanged:
      ConsoleWrite("its file has changed since the run; the file stays as ");
      break;
    case UndoLeft::kModeNotGiven:
      Line("its mode could not be given back.");
      return;
    case UndoLeft::kNameTaken:
      ConsoleWrite("the name is taken; the file stays as ");
      break;
    case UndoLeft::kMoveFailed:
      ConsoleWrite("a move failed; the file stays as ");
      break;
  }
  WriteNameIn(current_name, place);
  // A name's own final period ends the sentence too.
  if (current_name.ends_with('.')) {
    // For a file called "notes." the line ends as "stays as notes." and not with two periods.
    ConsoleEndLine();
  } else {
    Line(".");
  }
}

// The wording depends on tense because a preview marks nothing: after a real undo the next --undo
// reaches the run before, while after a preview it would take a second one.
void ShowUndoLetGo(Tense tense) {
  Line(tense == Tense::kDone
           ? "The files left stay as they are; the next velmor --undo takes "
             "back the run before."
           : "The files left would stay as they are; a second velmor --undo "
             "would take back the run before.");
}

// The counterpart of ShowUndoLetGo, for when the journal is not marked undone. Only the opening
// depends on tense; the advice after it fits both.
void ShowUndoKept(Tense tense) {
  ConsoleWrite(tense == Tense::kDone ? "The journal stays"
                                     : "The journal would stay");
  Line(
      " for another velmor --undo once the way is clear; to go on past a "
      "file left, rename it or move it away.");
}

// The preview uses the same layout with other verbs: 5 and 1 give "Files restored: 5, files left:
// 1." or "Files to restore: 5, files to leave: 1."
void ShowUndoSummary(std::int32_t restored, std::int32_t left, Tense tense) {
  if (!ConsoleLineIsEmpty()) ConsoleEndLine();
  ConsoleWrite(tense == Tense::kDone ? "Files restored: "
                                     : "Files to restore: ");
  ConsoleWriteNumber(restored);
  ConsoleWrite(tense == Tense::kDone ? ", files left: " : ", files to leave: ");
  ConsoleWriteNumber(left);
  Line(".");
}

void ShowUndoPreviewMove(std::string_view from, Place place,
                         std::string_view to, std::size_t from_width) {
  WriteNameIn(from, place);
  const std::size_t width = NameInWidth(from, place);
  // The same padding as in ShowPreviewMove, but measured with NameInWidth so the staging prefix
  // counts. Using EscapedWidth alone would push the arrow of a staged file 9 columns to the right.
  ConsoleWrite(std::string(from_width > width ? from_width - width : 0, ' '));
  ConsoleWrite(" -> ");
  ConsoleWriteEscaped(to);
  ConsoleEndLine();
}

// For a file that already has its old name, so there is no move to show and only its mode changes.
void ShowUndoPreviewMode(std::string_view name) {
  ConsoleWriteEscaped(name);
  Line(" is in place; its mode is given back.");
}
