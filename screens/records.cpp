// The records of --json, their fields in the order the manual gives.
#include "screens/records.h"

#include <string>
#include <utility>

#include "platform/console.h"
#include "screens/json.h"
#include "screens/maker.h"

namespace {

// What one call leaves for a later one. Stop and DamageElsewhere wait until a Take function hands
// them out and resets them; Dir stays in force until CarryRecordDir replaces it.
struct Kept {
  std::optional<KeptStop> Stop;
  bool DamageElsewhere = false;
  std::optional<std::string> Dir;  // carried by each file's record
};

Kept kept;
bool records_used = false;  // read by the failure report's signal handler

const char* CommandWord(RecordsOf command) {
  switch (command) {
    case RecordsOf::kRun:
      return "run";
    case RecordsOf::kDryRun:
      return "dry-run";
    case RecordsOf::kUndo:
      return "undo";
    case RecordsOf::kUndoDryRun:
      return "undo-dry-run";
  }
  return "";
}

// Where a file of a run ends: its outcome, and whether in the staging
// directory.
struct End {
  const char* Outcome;
  bool Staged;
  bool UnderOldName;
};

// Sorts each fate into one of three ends. A kept file is here under its old name, and a staged one
// is in the staging directory under its new name.
End EndOf(Fate fate) {
  switch (fate) {
    case Fate::kRenamed:
      return {"renamed", false, false};
    case Fate::kKeepsNameTaken:
    case Fate::kKeepsNameTooLong:
    case Fate::kKeepsNameChanged:
    case Fate::kKeepsNameFailed:
      return {"kept", false, true};
    // Covers every kStays fate. A fate added to the enum without a case of its own would also be
    // reported as staged.
    default:
      return {"staged", true, false};
  }
}

// Null means there is nothing to explain, and StringOrNull turns it into a JSON null.
const char* ReasonWord(Fate fate) {
  switch (fate) {
    case Fate::kRenamed:
      return nullptr;
    case Fate::kKeepsNameTaken:
      return "taken_in_staging";
    case Fate::kKeepsNameTooLong:
    case Fate::kStaysTooLong:
      return "too_long";
    case Fate::kKeepsNameChanged:
      return "changed";
    case Fate::kKeepsNameFailed:
    case Fate::kStaysFailed:
      return "move_failed";
    case Fate::kStaysTaken:
      return "taken_here";
    case Fate::kStaysAfterStop:
      return "after_stop";
    case Fate::kStaysNotAFile:
      return "not_a_file";
  }
  return nullptr;
}

const char* ReasonWord(UndoLeft why) {
  switch (why) {
    case UndoLeft::kNotFound:
      return "not_found";
    case UndoLeft::kChanged:
      return "changed";
    case UndoLeft::kNameTaken:
      return "name_taken";
    case UndoLeft::kMoveFailed:
      return "move_failed";
    case UndoLeft::kModeNotGiven:
      return "mode_not_given";
  }
  return nullptr;
}

// Writes the key either way, so a reader finds the same fields in each record of a kind.
JsonRecord& StringOrNull(JsonRecord& record, std::string_view key,
                         const char* value) {
  return value == nullptr ? record.Null(key) : record.String(key, value);
}

// The name a file has now and where, or nulls where it has none.
void WriteWhereNow(JsonRecord& record, std::optional<std::string_view> name,
                   bool staged) {
  if (!name) {
    // Name writes both "now" and "now_raw", so both are given as null here to keep the set of
    // fields the same.
    record.Null("place").Null("now").Null("now_raw");
    return;
  }
  record.String("place", staged ? "staging" : "here").Name("now", *name);
}

JsonRecord& IntegerOrNull(JsonRecord& record, std::string_view key,
                          std::optional<std::int32_t> value) {
  return value ? record.Integer(key, *value) : record.Null(key);
}

// Writes the same three keys in each case. A stop without a reason has an empty Reason, which
// becomes null and not an empty string.
void WriteStop(JsonRecord& record, const std::optional<KeptStop>& stop) {
  if (!stop) {
    record.Null("stop").Null("stop_reason").Null("stop_text");
    return;
  }
  record.String("stop", stop->Code);
  if (stop->Reason.empty()) {
    record.Null("stop_reason");
  } else {
    record.String("stop_reason", stop->Reason);
  }
  record.String("stop_text", stop->Text);
}

// One record and one line, made again for each entry: a record a file
// allocates nothing once the longest is made.
JsonRecord entry_record;
// Holds the finished line only during Write, which clears it first.
std::string line;

void Write(const JsonRecord& record) {
  line.clear();
  record.AppendLine(line);
  ConsoleWriteRecord(line);
}

// A record of one entry: its type, then its directory where one is carried.
JsonRecord& EntryRecord(std::string_view type) {
  // This is the one shared record, so a caller must finish and write it before anything asks for
  // another; the next request clears it.
  JsonRecord& record = entry_record;
  record.Clear();
  record.String("type", type);
  // Without a carried directory the keys "dir" and "dir_raw" are left out altogether, while the
  // header record gives them as null.
  if (kept.Dir) record.Name("dir", *kept.Dir);
  return record;
}

}  // namespace

void UseRecords() {
  ConsoleUseRecords();
  records_used = true;
}

bool RecordsUsed() { return records_used; }

// Empties the kept stop as it returns it, so a second call gives nothing until KeepStop is called
// again.
std::optional<KeptStop> TakeStop() { return std::exchange(kept.Stop, {}); }

bool TakeDamageElsewhere() {
  return std::exchange(kept.DamageElsewhere, false);
}

void WriteHeaderRecord(RecordsOf command, std::optional<std::string_view> dir) {
  // Uses a record of its own, not the shared one, and takes its directory from the argument,
  // whatever CarryRecordDir has set.
  JsonRecord record;
  record.String("type", "velmor")
      .Integer("schema", 1)
      .String("version", kVersionNumber)
      .String("command", CommandWord(command));
  if (dir) {
    record.Name("dir", *dir);
  } else {
    record.Null("dir").Null("dir_raw");
  }
  Write(record);
}

void CarryRecordDir(std::optional<std::string_view> dir) {
  // Copies the bytes, so the caller's view need not outlive the call. Passing nullopt ends the
  // carrying.
  kept.Dir = dir ? std::optional<std::string>(*dir) : std::nullopt;
}

void WriteFileRecord(std::int32_t number, std::string_view old_name,
                     std::string_view new_name, Fate fate) {
  const End end = EndOf(fate);
  JsonRecord& record = EntryRecord("file");
  record.Integer("number", number)
      .Name("old", old_name)
      .Name("new", new_name)
      .String("outcome", end.Outcome);
  StringOrNull(record, "reason", ReasonWord(fate));
  // Traced for old "a" and new "b": kKeepsNameTooLong gives outcome "kept", reason "too_long",
  // place "here" and now "a"; kStaysTaken gives "staged", "taken_here", "staging" and "b".
  WriteWhereNow(record, end.UnderOldName ? old_name : new_name, end.Staged);
  Write(record);
}

void WriteLeftoverRecord(std::string_view name, Fate fate) {
  // A leftover has two outcomes only: whatever EndOf does not call staged is written as "back".
  const bool staged = EndOf(fate).Staged;
  JsonRecord& record = EntryRecord("leftover");
  record.Name("name", name).String("outcome", staged ? "staged" : "back");
  StringOrNull(record, "reason", ReasonWord(fate));
  Write(record);
}

void WriteSkippedRecord(std::string_view name, Skip why) {
  const SkipWords words = WordsOf(why);
  JsonRecord& record = EntryRecord("skipped");
  record.Name("name", name)
      .String("reason", words.Code)
      .String("text", words.Text);
  Write(record);
}

void WriteUndoneRecord(const UndoneFile& file) {
  JsonRecord& record = EntryRecord("file");
  record.Integer("number", file.Number)
      .Name("old", file.OldName)
      .Name("new", file.NewName)
      .String("outcome", file.Back ? "restored" : "left");
  // Why is looked at only for a file that was not put back; for a restored one the reason is null.
  StringOrNull(record, "reason", file.Back ? nullptr : ReasonWord(file.Why));
  if (file.Back) {
    WriteWhereNow(record, file.OldName, false);
  } else if (file.Why == UndoLeft::kNotFound) {
    WriteWhereNow(record, std::nullopt, false);
  } else {
    WriteWhereNow(record, file.NameNow, file.Where == Place::kStaging);
  }
  Write(record);
}

namespace {

// A summary record: of a directory, its type then its dir, as an entry's;
// of the command, none.
JsonRecord& SummaryRecord(SummaryOf of) {
  // The directory's summary goes through EntryRecord to get the carried directory; the command's
  // summary is built here without it, even while one is carried.
  if (of == SummaryOf::kDir) return EntryRecord("dir_summary");
  JsonRecord& record = entry_record;
  record.Clear();
  return record.String("type", "summary");
}

}  // namespace

void WriteRunSummary(const RunTally& tally, SummaryOf of) {
  JsonRecord& record = SummaryRecord(of);
  record.Integer("files", tally.Files)
      .Integer("renamed", tally.Renamed)
      .Integer("kept", tally.Kept)
      .Integer("staged", tally.Staged)
      .Integer("leftovers_back", tally.LeftoversBack)
      .Integer("leftovers_staged", tally.LeftoversStaged)
      .Integer("read_only", tally.ReadOnly);
  WriteStop(record, tally.Stop);
  IntegerOrNull(record, "undoable_runs", tally.Runs);
  Write(record);
}

void WriteUndoSummary(const UndoTally& tally, SummaryOf of) {
  JsonRecord& record = SummaryRecord(of);
  record.Integer("files", tally.Files)
      .Integer("restored", tally.Restored)
      .Integer("left", tally.Left);
  // LetGo has three states: unset gives null, true gives "let_go" and false gives "kept". The test
  // asks whether it is set, and the star reads the answer.
  if (tally.LetGo) {
    record.String("journal", *tally.LetGo ? "let_go" : "kept");
  } else {
    record.Null("journal");
  }
  record.Bool("damaged_elsewhere", tally.DamagedElsewhere);
  WriteStop(record, tally.Stop);
  IntegerOrNull(record, "undoable_runs", tally.Runs);
  Write(record);
}

void KeepStop(std::string_view code, std::string_view text) {
  // Replaces any stop kept before, its reason included. The empty Reason shows up as null unless
  // KeepStopReason fills it.
  kept.Stop = KeptStop{std::string(code), "", std::string(text)};
}

void KeepStopReason(std::string_view code, std::string_view text) {
  // Needs a stop already kept by KeepStop and not yet taken, since the optional is read without a
  // check. The code overwrites Reason, while the text is added on a new line: "A" followed by "B"
  // is kept as "A", a line feed and "B".
  kept.Stop->Reason = code;
  kept.Stop->Text += '\n';
  kept.Stop->Text += text;
}

// Stays set, however often it is called, until TakeDamageElsewhere reads and clears it.
void KeepDamageElsewhere() { kept.DamageElsewhere = true; }
