// --json: every record of every command read back by a real JSON parser and
// checked against the schema the manual gives (field names, their order,
// their types and words), the names lossless through _raw, the records
// telling where each file is, and the exit statuses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/e2e.h"
#include "tests/support/journal.h"

#ifdef VELMOR_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// A field of the schema: its name and the JSON types it may take; words,
// where given, the strings it may hold.
struct Field {
  std::string Name;
  std::set<Json::value_t> Types;
  std::set<std::string> Words = {};
};

const auto kString = Json::value_t::string;
const auto kInteger = Json::value_t::number_unsigned;
const auto kNull = Json::value_t::null;
const auto kBool = Json::value_t::boolean;

std::vector<Field> NameFields(const char* name, bool nullable) {
  std::set<Json::value_t> types = {kString};
  if (nullable) types.insert(kNull);
  return {{name, types}, {std::string(name) + "_raw", types}};
}

// The manual's schema, record by record.
std::vector<Field> HeaderSchema() {
  std::vector<Field> fields = {
      {"type", {kString}, {"velmor"}},
      {"schema", {kInteger}},
      {"version", {kString}},
      {"command", {kString}, {"run", "dry-run", "undo", "undo-dry-run"}},
  };
  for (Field f : NameFields("dir", true)) fields.push_back(f);
  return fields;
}

const std::set<std::string> kPlaces = {"here", "staging"};

std::vector<Field> FileSchema(bool undo) {
  std::vector<Field> fields = {{"type", {kString}, {"file"}},
                               {"number", {kInteger}}};
  for (Field f : NameFields("old", false)) fields.push_back(f);
  for (Field f : NameFields("new", false)) fields.push_back(f);
  if (undo) {
    fields.push_back({"outcome", {kString}, {"restored", "left"}});
    fields.push_back({"reason",
                      {kString, kNull},
                      {"not_found", "changed", "name_taken", "move_failed",
                       "mode_not_given"}});
  } else {
    fields.push_back({"outcome", {kString}, {"renamed", "kept", "staged"}});
    fields.push_back({"reason",
                      {kString, kNull},
                      {"taken_in_staging", "too_long", "changed", "move_failed",
                       "taken_here", "after_stop", "not_a_file"}});
  }
  fields.push_back({"place", {kString, kNull}, kPlaces});
  for (Field f : NameFields("now", true)) fields.push_back(f);
  return fields;
}

std::vector<Field> LeftoverSchema() {
  std::vector<Field> fields = {{"type", {kString}, {"leftover"}}};
  for (Field f : NameFields("name", false)) fields.push_back(f);
  fields.push_back({"outcome", {kString}, {"back", "staged"}});
  fields.push_back(FileSchema(false)[7]);  // reason
  return fields;
}

std::vector<Field> StopFields() {
  return {{"stop",
           {kString, kNull},
           {"current_directory", "work_files_not_created", "staging_unusable",
            "work_files_not_written", "journal_not_written", "inside_staging",
            "too_many_files", "journal_damaged", "journal_not_trusted"}},
          {"stop_reason",
           {kString, kNull},
           {"drive_c_missing", "drive_c_inside_dir", "drive_c_not_private",
            "drive_c_not_locked"}},
          {"stop_text", {kString, kNull}}};
}

std::vector<Field> SummarySchema(bool undo) {
  std::vector<Field> fields = {{"type", {kString}, {"summary"}},
                               {"files", {kInteger}}};
  const std::vector<const char*> counts =
      undo ? std::vector<const char*>{"restored", "left"}
           : std::vector<const char*>{"renamed",          "kept",
                                      "staged",           "leftovers_back",
                                      "leftovers_staged", "read_only"};
  for (const char* count : counts) fields.push_back({count, {kInteger}});
  if (undo) {
    fields.push_back({"journal", {kString, kNull}, {"let_go", "kept"}});
    fields.push_back({"damaged_elsewhere", {kBool}});
  }
  for (Field f : StopFields()) fields.push_back(f);
  fields.push_back({"undoable_runs", {kInteger, kNull}});
  return fields;
}

// A record of one directory of a walk: its dir right after its type.
std::vector<Field> InDir(std::vector<Field> fields) {
  const std::vector<Field> dir = NameFields("dir", true);
  fields.insert(fields.begin() + 1, dir.begin(), dir.end());
  return fields;
}

std::vector<Field> DirSummarySchema(bool undo) {
  std::vector<Field> fields = InDir(SummarySchema(undo));
  fields[0].Words = {"dir_summary"};
  return fields;
}

// A directory passed over, by its name in dir.
std::vector<Field> SkippedSchema() {
  std::vector<Field> fields = InDir({{"type", {kString}, {"skipped"}}});
  for (Field f : NameFields("name", false)) fields.push_back(f);
  fields.push_back({"reason",
                    {kString},
                    {"cannot_be_read", "path_too_long", "name_not_carried"}});
  fields.push_back({"text", {kString}});
  return fields;
}

void ExpectFollows(const Json& record, const std::vector<Field>& schema,
                   const std::string& line) {
  ASSERT_EQ(record.size(), schema.size()) << line;
  std::size_t i = 0;
  for (const auto& [key, value] : record.items()) {
    const Field& field = schema[i++];
    EXPECT_EQ(key, field.Name) << line;
    EXPECT_TRUE(field.Types.count(value.type()) == 1)
        << field.Name << " of type " << value.type_name() << ": " << line;
    if (value.is_string() && !field.Words.empty()) {
      EXPECT_TRUE(field.Words.count(value.get<std::string>()) == 1)
          << field.Name << ": " << line;
    }
  }
}

// Every record of output, each checked against the schema: a header first,
// a summary last, files and leftovers between; of a walk (tree), each of
// these with its dir, and the summaries of directories and the directories
// passed over.
std::vector<Json> Records(const std::string& output, bool undo,
                          bool tree = false) {
  std::vector<Json> records;
  EXPECT_TRUE(output.empty() || output.back() == '\n');
  std::size_t at = 0;
  while (at < output.size()) {
    const std::size_t end = output.find('\n', at);
    const std::string line = output.substr(at, end - at);
    at = end + 1;
    EXPECT_EQ(line.find('\r'), std::string::npos);
    records.push_back(Json::parse(line));
  }
  EXPECT_GE(records.size(), 2u) << output;
  if (records.size() < 2) return records;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string line = records[i].dump();
    std::vector<Field> schema;
    if (i == 0) {
      schema = HeaderSchema();
    } else if (i + 1 == records.size()) {
      schema = SummarySchema(undo);
    } else if (tree && records[i]["type"] == "dir_summary") {
      schema = DirSummarySchema(undo);
    } else if (tree && records[i]["type"] == "skipped") {
      schema = SkippedSchema();
    } else if (records[i]["type"] == "leftover") {
      EXPECT_FALSE(undo) << line;
      schema = tree ? InDir(LeftoverSchema()) : LeftoverSchema();
    } else {
      schema = tree ? InDir(FileSchema(undo)) : FileSchema(undo);
    }
    ExpectFollows(records[i], schema, line);
  }
  EXPECT_EQ(records[0]["schema"], 1);
  return records;
}

std::string Raw(const Json& record, const std::string& key) {
  return PercentDecoded(record[key + "_raw"].get<std::string>());
}

// The file records of records, by number, as "old -> new: outcome reason".
std::vector<std::string> Outcomes(const std::vector<Json>& records) {
  std::vector<std::string> outcomes;
  for (const Json& record : records) {
    if (record["type"] != "file" && record["type"] != "leftover") continue;
    std::string text = record["type"] == "file"
                           ? Raw(record, "old") + " -> " + Raw(record, "new")
                           : "leftover " + Raw(record, "name");
    text += ": " + record["outcome"].get<std::string>();
    if (!record["reason"].is_null()) {
      text += " " + record["reason"].get<std::string>();
    }
    outcomes.push_back(text);
  }
  return outcomes;
}

// Names that a text line cannot carry plainly: an arrow, a trailing blank,
// a byte that is no UTF-8, a quote, a control byte, U+FFFD itself, a
// percent sign.
const std::vector<std::string> kTrickyNames = {
    "a -> b.txt",    "ends in a blank ", "bad\xFF.jpg", "say \"hi\".txt",
    "tab\there.txt", "\xEF\xBF\xBD.x",   "100%.txt"};

class Json_ : public EndToEnd {
 protected:
  RunResult Run(const std::string& dir, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "--json");
    return Velmor(dir, arguments);
  }
  std::string Tricky() {
    const std::string dir = WorkDir("TRICKY");
    for (const std::string& name : kTrickyNames) {
      WriteFile(dir + "/" + name, "content of " + name);
    }
    return dir;
  }
  void ExpectStop(const RunResult& result, bool undo, const std::string& code,
                  const std::string& text,
                  const std::string& reason_code = "") {
    const std::vector<Json> records = Records(result.Output, undo);
    ASSERT_EQ(records.size(), 2u) << result.Output;
    const Json& summary = records.back();
    EXPECT_EQ(summary["stop"], code);
    EXPECT_EQ(summary["stop_text"], text);
    if (reason_code.empty()) {
      EXPECT_TRUE(summary["stop_reason"].is_null());
    } else {
      EXPECT_EQ(summary["stop_reason"], reason_code);
    }
    EXPECT_TRUE(summary["undoable_runs"].is_null());
    EXPECT_EQ(summary["files"], 0);
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Errors, "");
  }
};

// Every name comes back byte for byte through _raw, readable as UTF-8 in
// the plain field; each record says where its file is, and it is there.
TEST_F(Json_, EveryCommandTellsEachFileLosslessly) {
  const std::string dir = Tricky();
  std::map<std::string, std::string> original = RegularFiles(dir);
  const RunResult preview = Run(dir, {"--dry-run"});
  const RunResult run = Run(dir, {});
  for (const RunResult* result : {&preview, &run}) {
    EXPECT_EQ(result->ExitCode, 0);
    EXPECT_EQ(result->Errors, "");
    const std::vector<Json> records = Records(result->Output, false);
    ASSERT_EQ(records.size(), kTrickyNames.size() + 2);
    EXPECT_EQ(records[0]["command"], result == &run ? "run" : "dry-run");
    EXPECT_EQ(records[0]["dir"], dir);
    std::set<std::string> olds;
    for (std::size_t i = 1; i + 1 < records.size(); ++i) {
      const Json& file = records[i];
      EXPECT_EQ(file["number"], i);
      olds.insert(Raw(file, "old"));
      EXPECT_EQ(file["outcome"], "renamed");
      EXPECT_EQ(file["place"], "here");
      EXPECT_EQ(Raw(file, "now"), Raw(file, "new"));
      // The readable form is valid UTF-8 (the parser took it), the same
      // where the name was.
      if (Raw(file, "old").find('\xFF') == std::string::npos) {
        EXPECT_EQ(file["old"], Raw(file, "old"));
      } else {
        EXPECT_EQ(file["old"], "bad\xEF\xBF\xBD.jpg");
      }
    }
    EXPECT_EQ(olds,
              std::set<std::string>(kTrickyNames.begin(), kTrickyNames.end()));
    const Json& summary = records.back();
    EXPECT_EQ(summary["files"], kTrickyNames.size());
    EXPECT_EQ(summary["renamed"], kTrickyNames.size());
    EXPECT_TRUE(summary["stop"].is_null());
    EXPECT_EQ(summary["undoable_runs"], result == &run ? 1 : 0);
  }
  // The run did what its preview said, and each file is where its record
  // says, with its content.
  EXPECT_EQ(Outcomes(Records(preview.Output, false)),
            Outcomes(Records(run.Output, false)));
  std::map<std::string, std::string> expected;
  for (const Json& file : Records(run.Output, false)) {
    if (file["type"] != "file") continue;
    expected[Raw(file, "now")] = original[Raw(file, "old")];
  }
  EXPECT_EQ(RegularFiles(dir), expected);

  const RunResult undo_preview = Run(dir, {"--undo", "--dry-run"});
  const RunResult undo = Run(dir, {"--undo"});
  for (const RunResult* result : {&undo_preview, &undo}) {
    EXPECT_EQ(result->ExitCode, 0);
    const std::vector<Json> records = Records(result->Output, true);
    ASSERT_EQ(records.size(), kTrickyNames.size() + 2);
    EXPECT_EQ(records[0]["command"], result == &undo ? "undo" : "undo-dry-run");
    for (std::size_t i = 1; i + 1 < records.size(); ++i) {
      EXPECT_EQ(records[i]["outcome"], "restored");
      EXPECT_EQ(Raw(records[i], "now"), Raw(records[i], "old"));
      EXPECT_EQ(expected.count(Raw(records[i], "new")), 1u);
    }
    EXPECT_EQ(records.back()["restored"], kTrickyNames.size());
    EXPECT_EQ(records.back()["journal"], "let_go");
    EXPECT_EQ(records.back()["undoable_runs"], result == &undo ? 0 : 1);
  }
  EXPECT_EQ(RegularFiles(dir), original);
}

// The header names the directory by its host path, on drive C: too.
TEST_F(Json_, TheHeaderNamesTheDirectoryByItsHostPath) {
  const std::string below_c = DriveC() + "/ON C";
  MakeDir(below_c);
  for (const std::string& dir : {WorkDir("ON Z"), below_c}) {
    WriteFile(dir + "/a.txt", "a");
    const std::vector<Json> records = Records(Run(dir, {}).Output, false);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0]["dir"], dir);
    EXPECT_EQ(records[0]["dir_raw"],
              dir.substr(0, dir.size() - 4) + "ON%20" + dir.back());
  }
}

// A name with a line feed or a backslash is never listed (the work files
// and OS/2's paths cannot carry it): it gets no record and stays.
TEST_F(Json_, NamesThatAreNotListedGetNoRecord) {
  const std::string dir = WorkDir("LF");
  WriteFile(dir + "/a\nb.txt", "x");
  WriteFile(dir + "/back\\slash", "x");
  WriteFile(dir + "/c.txt", "y");
  const RunResult run = Run(dir, {});
  EXPECT_EQ(Outcomes(Records(run.Output, false)),
            (std::vector<std::string>{"c.txt -> LF_1.txt: renamed"}));
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(ListNames(dir),
            (std::vector<std::string>{"LF_1.txt", "a\nb.txt", "back\\slash"}));
}

// Files that keep their names or stay staged: the run tells where each
// ended as its preview foresaw, the leftover of an earlier run too, and
// ends with status 1.
TEST_F(Json_, FilesLeftWhereTheyEndedAndStatusOne) {
  const std::string dir = WorkDir("DOCS");
  WriteFile(dir + "/a.txt", "a");
  WriteFile(dir + "/b.txt", "b");
  WriteFile(dir + "/c.txt", "c");
  // An earlier run's leftover holds a.txt's new name in the staging
  // directory; a directory here holds b.txt's.
  MakeDir(Staging(dir));
  WriteFile(Staging(dir) + "/DOCS_1.txt", "left over");
  MakeDir(dir + "/DOCS_2.txt");
  const std::vector<std::string> foreseen = {
      "a.txt -> DOCS_1.txt: kept taken_in_staging",
      "b.txt -> DOCS_2.txt: staged taken_here",
      "c.txt -> DOCS_3.txt: renamed",
      "leftover DOCS_1.txt: back",
  };
  const RunResult preview = Run(dir, {"--dry-run"});
  EXPECT_EQ(Outcomes(Records(preview.Output, false)), foreseen);
  EXPECT_EQ(preview.ExitCode, 1);
  const RunResult run = Run(dir, {});
  const std::vector<Json> records = Records(run.Output, false);
  EXPECT_EQ(Outcomes(records), foreseen);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(records[1]["place"], "here");
  EXPECT_EQ(Raw(records[1], "now"), "a.txt");
  EXPECT_EQ(records[2]["place"], "staging");
  EXPECT_EQ(Raw(records[2], "now"), "DOCS_2.txt");
  const Json& summary = records.back();
  EXPECT_EQ(summary["renamed"], 1);
  EXPECT_EQ(summary["kept"], 1);
  EXPECT_EQ(summary["staged"], 1);
  EXPECT_EQ(summary["leftovers_back"], 1);
  EXPECT_EQ(
      RegularFiles(dir),
      (std::map<std::string, std::string>{
          {"a.txt", "a"}, {"DOCS_1.txt", "left over"}, {"DOCS_3.txt", "c"}}));
  EXPECT_EQ(RegularFiles(Staging(dir)),
            (std::map<std::string, std::string>{{"DOCS_2.txt", "b"}}));
}

// A path too long for the staging directory: the file keeps its name, as
// the preview foresees.
TEST_F(Json_, APathTooLongKeepsItsName) {
  const std::string parent = root_.path();
  const std::size_t z_length = ZPath(parent).size();
  ASSERT_LT(z_length + 20, 246u);
  const std::string dir =
      parent + "/" + std::string(255 - 9 - z_length - 1, 'f');
  MakeDir(dir);
  WriteFile(dir + "/a.txt", "a");
  for (const char* command : {"--dry-run", "/q"}) {
    SCOPED_TRACE(command);
    const RunResult result = Run(dir, {command});
    const std::vector<Json> records = Records(result.Output, false);
    ASSERT_EQ(Outcomes(records).size(), 1u);
    EXPECT_EQ(records[1]["outcome"], "kept");
    EXPECT_EQ(records[1]["reason"], "too_long");
    EXPECT_EQ(Raw(records[1], "now"), "a.txt");
    EXPECT_EQ(result.ExitCode, 1);
  }
  EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"a.txt"}));
}

// An undo that leaves files: each says why and where it is now; status 1
// for the undo and for its preview.
TEST_F(Json_, AnUndoThatLeavesFiles) {
  const std::string dir = WorkDir("UNDO");
  WriteFile(dir + "/a.txt", "a");
  WriteFile(dir + "/b.txt", "b");
  WriteFile(dir + "/c.txt", "c");
  ASSERT_EQ(Run(dir, {}).ExitCode, 0);
  std::filesystem::remove(dir + "/UNDO_1.txt");
  WriteFile(dir + "/b.txt", "a new b");  // b.txt's old name is taken
  const std::vector<std::string> foreseen = {
      "a.txt -> UNDO_1.txt: left not_found",
      "b.txt -> UNDO_2.txt: left name_taken",
      "c.txt -> UNDO_3.txt: restored",
  };
  const RunResult preview = Run(dir, {"--undo", "--dry-run"});
  EXPECT_EQ(Outcomes(Records(preview.Output, true)), foreseen);
  EXPECT_EQ(preview.ExitCode, 1);
  const RunResult undo = Run(dir, {"--undo"});
  const std::vector<Json> records = Records(undo.Output, true);
  EXPECT_EQ(Outcomes(records), foreseen);
  EXPECT_EQ(undo.ExitCode, 1);
  EXPECT_TRUE(records[1]["place"].is_null());
  EXPECT_TRUE(records[1]["now"].is_null());
  EXPECT_EQ(records[2]["place"], "here");
  EXPECT_EQ(Raw(records[2], "now"), "UNDO_2.txt");
  EXPECT_EQ(records.back()["left"], 2);
  EXPECT_EQ(records.back()["journal"], "kept");
  EXPECT_EQ(RegularFiles(dir),
            (std::map<std::string, std::string>{
                {"UNDO_2.txt", "b"}, {"b.txt", "a new b"}, {"c.txt", "c"}}));
}

TEST_F(Json_, NothingToUndoIsNoStop) {
  const std::string dir = WorkDir("NONE");
  for (const char* second : {"--dry-run", ""}) {
    std::vector<std::string> arguments = {"--undo"};
    if (*second != '\0') arguments.push_back(second);
    const RunResult result = Run(dir, arguments);
    const std::vector<Json> records = Records(result.Output, true);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records.back()["stop"].is_null());
    EXPECT_TRUE(records.back()["journal"].is_null());
    EXPECT_EQ(records.back()["undoable_runs"], 0);
    EXPECT_EQ(result.ExitCode, 0);
  }
  const RunResult empty = Run(dir, {});
  EXPECT_EQ(Records(empty.Output, false).back()["files"], 0);
  EXPECT_EQ(empty.ExitCode, 0);
}

// Every stop of the run and of its preview: the header and the summary
// alone, the stop's code and the exact text the screen shows, status 1.
TEST_F(Json_, EveryStopOfTheRunAndThePreview) {
  struct Case {
    const char* what;
    std::function<RunOptions()> plant;
    std::string code;
    std::string text;
    std::string reason = "";
  };
  const auto in = [this](const std::string& dir) {
    RunOptions options;
    options.Cwd = dir;
    options.DriveC = DriveC();
    return options;
  };
  // Each round plants afresh, in directories of its own.
  int round = 0;
  const auto filled = [this, &round](const std::string& name) {
    const std::string dir = WorkDir(name + std::to_string(round));
    WriteFile(dir + "/a.txt", "a");
    return dir;
  };
  const std::string not_created = kNotCreatedLine;
  const std::vector<Case> cases = {
      {"a path that cannot be carried",
       [&] { return in(filled("back\\slash")); }, "current_directory",
       kCurrentDirStopLine},
      {"inside a staging directory",
       [&] {
         const std::string staging =
             Staging(WorkDir("TRIP" + std::to_string(round)));
         MakeDir(staging);
         WriteFile(staging + "/TRIP_1.jpg", "one");
         return in(staging);
       },
       "inside_staging", kInsideStagingLine},
      {"a missing drive C:",
       [&] {
         RunOptions options = in(filled("MISSING"));
         options.DriveC = root_ / "no-such-dir";
         return options;
       },
       "work_files_not_created", not_created},
      {"no drive C: at all",
       [&] {
         RunOptions options = in(filled("NOHOME"));
         options.DriveC = "";
         options.Home = "relative";
         return options;
       },
       "work_files_not_created", not_created + "\n" + kDriveCMissingLine,
       "drive_c_missing"},
      {"drive C: inside the directory",
       [&] {
         const std::string dir = filled("INSIDE");
         RunOptions options = in(dir);
         options.DriveC = dir;
         return options;
       },
       "work_files_not_created", not_created + "\n" + kDriveCInsideDirLine,
       "drive_c_inside_dir"},
      {"drive C: writable by others",
       [&] {
         chmod(DriveC().c_str(), 0777);
         return in(filled("SHARED"));
       },
       "work_files_not_created", not_created + "\n" + kDriveCNotPrivateLine,
       "drive_c_not_private"},
      {"a file as the staging directory",
       [&] {
         const std::string dir = filled("STAGEFILE");
         WriteFile(Staging(dir), "");
         return in(dir);
       },
       "staging_unusable", kStagingUnusableLine},
      {"a history that is not velmor's",
       [&] {
         MakeDir(DriveC() + "/" + kJournalDir);
         WriteFile(HistoryPath(DriveC()),
                   "no history of velmor's, 16 bytes or more");
         return in(filled("HISTORY"));
       },
       "journal_not_written", kJournalNotWrittenLine},
  };
  for (const Case& c : cases) {
    for (const char* command : {"--dry-run", ""}) {
      SCOPED_TRACE(std::string(c.what) + " " + command);
      ++round;
      std::filesystem::remove_all(DriveC());
      MakeDir(DriveC());
      RunOptions options = c.plant();
      options.Arguments = {"--json"};
      if (*command != '\0') options.Arguments.push_back(command);
      const Snapshot before = Snap();
      const RunResult result = RunVelmor(options);
      ExpectStop(result, false, c.code, c.text, c.reason);
      EXPECT_EQ(Records(result.Output, false)[0]["command"],
                *command != '\0' ? "dry-run" : "run");
      if (c.code != "current_directory") {
        EXPECT_FALSE(Records(result.Output, false)[0]["dir"].is_null());
      }
      std::filesystem::remove_all(root_ / "no-such-dir");
      chmod(DriveC().c_str(), 0700);
    }
  }
}

// A directory that is gone: no directory to name in the header.
TEST_F(Json_, ADeletedCurrentDirectory) {
  const std::string dir = WorkDir("GONE");
  const RunResult result =
      RunShell(dir, "rmdir \"$PWD\" && \"$VELMOR\" --json", DriveC());
  ExpectStop(result, false, "current_directory", kCurrentDirStopLine);
  EXPECT_TRUE(Records(result.Output, false)[0]["dir"].is_null());
}

TEST_F(Json_, WorkFilesThatCannotBeWritten) {
  const std::string dir = WorkDir("MANY");
  for (int i = 0; i < 300; ++i) {
    WriteFile(dir + "/file_number_" + std::to_string(i) + ".txt", "x");
  }
  // A file-size limit of one block fails the list's write, as a full drive
  // does.
  const RunResult result =
      RunShell(dir, "ulimit -f 1 && \"$VELMOR\" --json", DriveC());
  ExpectStop(result, false, "work_files_not_written", kNotWrittenLine);
}

TEST_F(Json_, TooManyFiles) {
  const std::string dir = WorkDir("LIMIT");
  for (int i = 0; i <= 99999; ++i) {
    const std::string path = dir + "/" + std::to_string(i);
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "x", 1), 1);
    close(fd);
  }
  for (const char* command : {"--dry-run", "/q"}) {
    const RunResult result = Run(dir, {command});
    ExpectStop(result, false, "too_many_files", kLimitStopLine);
  }
}

// Every stop of --undo and of its preview.
TEST_F(Json_, EveryStopOfTheUndo) {
  const auto undone = [this](const std::string& name) {
    std::filesystem::remove_all(DriveC());
    MakeDir(DriveC());
    const std::string dir = WorkDir(name);
    WriteFile(dir + "/a.txt", "a");
    EXPECT_EQ(Velmor(dir, {"/q"}).ExitCode, 0);
    return dir;
  };
  const auto each_undo = [this](const std::string& dir, const std::string& code,
                                const std::string& text) {
    for (const char* second : {"--dry-run", ""}) {
      SCOPED_TRACE(code + " " + second);
      std::vector<std::string> arguments = {"--json", "--undo"};
      if (*second != '\0') arguments.push_back(second);
      ExpectStop(Velmor(dir, arguments), true, code, text);
    }
  };
  {
    const std::string dir = undone("STAGEFILE");
    WriteFile(Staging(dir), "");
    each_undo(dir, "staging_unusable", kStagingUnusableLine);
  }
  {
    const std::string dir = undone("DAMAGED");
    unlink(HistoryPath(DriveC()).c_str());
    MakeDir(HistoryPath(DriveC()));
    each_undo(dir, "journal_damaged", kJournalDamagedLine);
  }
  {
    const std::string dir = undone("SHARED");
    chmod(HistoryPath(DriveC()).c_str(), 0666);
    each_undo(dir, "journal_not_trusted", kJournalNotTrustedLine);
  }
  {
    const std::string dir = undone("back\\slash");
    each_undo(dir, "current_directory", kCurrentDirStopLine);
  }
}

// A failure of the program writes its report to standard error, and the
// records it had gathered stop short of a summary: status 1.
TEST_F(Json_, AHeapFailureIsReportedOnStandardError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves far more memory than the limit "
                  "allows";
#endif
  const std::string dir = WorkDir("BIG");
  for (int i = 0; i < 60000; ++i) {
    WriteFile(dir + "/a_long_name_for_a_file_" + std::to_string(i) + ".dat",
              "x");
  }
  const RunResult result =
      RunShell(dir,
               "ulimit -d 1800 && \"$VELMOR\" --json /q 2>&1 >/dev/null; "
               "echo status $?",
               DriveC());
  EXPECT_EQ(result.Output,
            "Exception occured: Out of memory (EOutOfMemory)\r\n"
            "Program is terminated.\r\nstatus 1\n");
}

// The records of a walk, in order, as "type dir[/name]: detail": where
// each file ended, each directory's summary and each directory passed over.
std::vector<std::string> TreeOutcomes(const std::vector<Json>& records,
                                      const std::string& top) {
  std::vector<std::string> outcomes;
  for (const Json& record : records) {
    const std::string type = record["type"].get<std::string>();
    if (type == "velmor" || type == "summary") continue;
    std::string dir = Raw(record, "dir");
    EXPECT_TRUE(dir.starts_with(top)) << record.dump();
    dir = "." + dir.substr(top.size());
    if (type == "file") {
      outcomes.push_back(type + " " + dir + ": " + Raw(record, "old") + " -> " +
                         Raw(record, "now") + " " +
                         record["outcome"].get<std::string>());
    } else if (type == "leftover" || type == "skipped") {
      outcomes.push_back(type + " " + dir + "/" + Raw(record, "name") + ": " +
                         record["reason"].get<std::string>());
    } else {
      outcomes.push_back(
          type + " " + dir + ": " + std::to_string(record["files"].get<int>()) +
          " " +
          (record["stop"].is_null() ? "-" : record["stop"].get<std::string>()));
    }
  }
  return outcomes;
}

// A tree with every kind of directory the walk passes: nested directories,
// a hidden one and a leftover staging directory (never entered, no record),
// a name the program cannot carry (a directory passed over, with its record
// in its parent's dir). One header for the command, the records of each
// directory with its dir, a summary of each, the tree's summed last; the
// preview foresees the run; each file is where its record says; the undo
// and its preview bring back the exact tree; status 1, for the directory
// passed over.
TEST_F(Json_, ATreeWalkedAndTakenBack) {
  const std::string top = WorkDir("TOP");
  WriteFile(top + "/b.jpg", "b");
  WriteFile(top + "/a -> b.txt", "a");
  MakeDir(top + "/sub");
  WriteFile(top + "/sub/x\xFF.jpg", "x");
  MakeDir(top + "/sub/deep");
  WriteFile(top + "/sub/deep/z.txt", "z");
  MakeDir(top + "/.hidden");
  WriteFile(top + "/.hidden/h.jpg", "h");
  MakeDir(Staging(top + "/sub"));
  MakeDir(Staging(top + "/sub") + "/inner");
  WriteFile(Staging(top + "/sub") + "/inner/f.txt", "staged");
  MakeDir(top + "/cr\rdir");
  WriteFile(top + "/cr\rdir/c.jpg", "c");
  const Snapshot before = TreeBelow(top);

  const std::vector<std::string> walked = {
      "file .: a -> b.txt -> TOP_1.txt renamed",
      "file .: b.jpg -> TOP_2.jpg renamed",
      "dir_summary .: 2 -",
      "skipped ./cr\rdir: name_not_carried",
      "file ./sub: x\xFF.jpg -> sub_1.jpg renamed",
      "leftover ./sub/inner: not_a_file",
      "dir_summary ./sub: 1 -",
      "file ./sub/deep: z.txt -> deep_1.txt renamed",
      "dir_summary ./sub/deep: 1 -"};
  const RunResult preview = Run(top, {"--recursive", "--dry-run"});
  const RunResult run = Run(top, {"--recursive"});
  for (const RunResult* result : {&preview, &run}) {
    const std::vector<Json> records = Records(result->Output, false, true);
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0]["command"], result == &run ? "run" : "dry-run");
    EXPECT_EQ(records[0]["dir"], top);
    EXPECT_EQ(TreeOutcomes(records, top), walked) << result->Output;
    for (const Json& record : records) {
      if (record["type"] != "skipped") continue;
      EXPECT_EQ(record["text"], kDirNameNotCarriedLine);
    }
    const Json& summary = records.back();
    EXPECT_EQ(summary["files"], 4);
    EXPECT_EQ(summary["renamed"], 4);
    EXPECT_EQ(summary["leftovers_staged"], 1);
    EXPECT_TRUE(summary["stop"].is_null());
    EXPECT_EQ(summary["undoable_runs"], result == &run ? 1 : 0);
    EXPECT_EQ(result->ExitCode, 1);
    EXPECT_EQ(result->Errors, "");
  }
  for (const Json& file : Records(run.Output, false, true)) {
    if (file["type"] != "file") continue;
    const std::map<std::string, std::string> there =
        RegularFiles(Raw(file, "dir"));
    EXPECT_EQ(there.count(Raw(file, "now")), 1u) << file.dump();
  }
  for (const std::string& never :
       {std::string(".hidden"), "sub/" + std::string(kStaging)}) {
    EXPECT_EQ(TreeBelow(top + "/" + never), SnapshotPart(before, never))
        << never << " never entered";
  }

  const RunResult undo_preview =
      Run(top, {"--recursive", "--undo", "--dry-run"});
  const RunResult undo = Run(top, {"--recursive", "--undo"});
  for (const RunResult* result : {&undo_preview, &undo}) {
    const std::vector<Json> records = Records(result->Output, true, true);
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0]["command"], result == &undo ? "undo" : "undo-dry-run");
    EXPECT_EQ(TreeOutcomes(records, top),
              (std::vector<std::string>{
                  "file .: a -> b.txt -> a -> b.txt restored",
                  "file .: b.jpg -> b.jpg restored", "dir_summary .: 2 -",
                  "skipped ./cr\rdir: name_not_carried",
                  "file ./sub: x\xFF.jpg -> x\xFF.jpg restored",
                  "dir_summary ./sub: 1 -",
                  "file ./sub/deep: z.txt -> z.txt restored",
                  "dir_summary ./sub/deep: 1 -"}))
        << result->Output;
    const Json& summary = records.back();
    EXPECT_EQ(summary["files"], 4);
    EXPECT_EQ(summary["restored"], 4);
    EXPECT_EQ(summary["journal"], "let_go");
    EXPECT_EQ(summary["undoable_runs"], result == &undo ? 0 : 1);
    EXPECT_EQ(result->ExitCode, 1);
  }
  EXPECT_EQ(TreeBelow(top), before) << undo.Output;
}

// A tree with nothing passed over and no file left ends with 0; a stop in
// one directory is its summary's, the first stop met the tree's, and the
// walk goes on (status 1).
TEST_F(Json_, ATreeWithAStopInOneDirectory) {
  const std::string top = WorkDir("TOP");
  WriteFile(top + "/t.txt", "t");
  MakeDir(top + "/a");
  WriteFile(top + "/a/a.txt", "a");
  const RunResult clean = Run(top, {"--recursive", "--dry-run"});
  EXPECT_EQ(clean.ExitCode, 0) << clean.Output;
  EXPECT_EQ(TreeOutcomes(Records(clean.Output, false, true), top),
            (std::vector<std::string>{
                "file .: t.txt -> TOP_1.txt renamed", "dir_summary .: 1 -",
                "file ./a: a.txt -> a_1.txt renamed", "dir_summary ./a: 1 -"}));

  const std::string drive_c = top + "/zC";
  MakeDir(drive_c);
  chmod(drive_c.c_str(), 0700);
  const RunResult run = RunOn(drive_c, top, {"--json", "--recursive"});
  const std::vector<Json> records = Records(run.Output, false, true);
  EXPECT_EQ(TreeOutcomes(records, top),
            (std::vector<std::string>{"dir_summary .: 0 work_files_not_created",
                                      "file ./a: a.txt -> a_1.txt renamed",
                                      "dir_summary ./a: 1 -"}));
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[1]["stop_reason"], "drive_c_inside_dir");
  EXPECT_TRUE(records[1]["undoable_runs"].is_null());
  const Json& summary = records.back();
  EXPECT_EQ(summary["stop"], "work_files_not_created");
  EXPECT_EQ(summary["stop_reason"], "drive_c_inside_dir");
  EXPECT_EQ(summary["stop_text"], records[1]["stop_text"]);
  EXPECT_EQ(summary["files"], 1);
  EXPECT_EQ(summary["undoable_runs"], 1);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(RegularFiles(top + "/a"),
            (std::map<std::string, std::string>{{"a_1.txt", "a"}}));
}

// A directory whose staging path would pass 255 characters is passed over
// with its record, in the directory it was found in, for the run and its
// preview alike.
TEST_F(Json_, ATreeWithAPathTooLong) {
  const std::string top = WorkDir("TOP");
  const std::string first = std::string(120, 'f');
  const std::string second = std::string(130, 's');
  MakeDir(top + "/" + first);
  MakeDir(top + "/" + first + "/" + second);
  WriteFile(top + "/" + first + "/f.txt", "f");
  WriteFile(top + "/" + first + "/" + second + "/s.txt", "s");
  ASSERT_GT(ZPath(top + "/" + first + "/" + second).size() + 9, 255u);
  for (const char* command : {"--dry-run", "/q"}) {
    SCOPED_TRACE(command);
    const RunResult run = Run(top, {"--recursive", command});
    const std::vector<Json> records = Records(run.Output, false, true);
    EXPECT_EQ(TreeOutcomes(records, top),
              (std::vector<std::string>{
                  "dir_summary .: 0 -",
                  "file ./" + first + ": f.txt -> ffffff_1.txt renamed",
                  "dir_summary ./" + first + ": 1 -",
                  "skipped ./" + first + "/" + second + ": path_too_long"}));
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[4]["text"], kDirPathTooLongLine);
    EXPECT_EQ(run.ExitCode, 1);
  }
}

// A directory the user cannot read is passed over with its record, the
// walk goes on, and the undo leaves it as it was (status 1 both times).
TEST_F(Json_, ATreeWithADirectoryThatCannotBeRead) {
  if (const std::string why = WhyNotAsNobody(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const std::string drive_c = NobodyDriveC(root_.path());
  ASSERT_FALSE(drive_c.empty());
  const std::string top = WorkDir("TOP");
  for (const char* dir : {"", "/locked", "/open"}) {
    if (*dir != '\0') MakeDir(top + dir);
    WriteFile(top + dir + "/f.txt", std::string("f") + dir);
    ASSERT_EQ(chown((top + dir).c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((top + dir + "/f.txt").c_str(), 65534, 65534), 0);
  }
  chmod((top + "/locked").c_str(), 0);
  const Snapshot before = TreeBelow(top);
  const std::string as_nobody = kAsNobody;
  const RunResult run =
      RunShell(top, as_nobody + "--json --recursive", drive_c);
  const std::vector<Json> records = Records(run.Output, false, true);
  EXPECT_EQ(TreeOutcomes(records, top),
            (std::vector<std::string>{
                "file .: f.txt -> TOP_1.txt renamed", "dir_summary .: 1 -",
                "skipped ./locked: cannot_be_read",
                "file ./open: f.txt -> open_1.txt renamed",
                "dir_summary ./open: 1 -"}));
  EXPECT_EQ(run.ExitCode, 1);
  const RunResult undo =
      RunShell(top, as_nobody + "--json --recursive --undo", drive_c);
  EXPECT_EQ(Records(undo.Output, true, true).back()["restored"], 2);
  EXPECT_EQ(undo.ExitCode, 1);
  EXPECT_EQ(TreeBelow(top), before);
  chmod((top + "/locked").c_str(), 0700);
}

// Usage errors keep status 2 and their text on standard error, with
// nothing on standard output.
TEST_F(Json_, UsageErrorsAreStatusTwo) {
  const std::string dir = WorkDir("USAGE");
  WriteFile(dir + "/a.txt", "a");
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{
           {"--json", "--json"},
           {"--json", "--help"},
           {"--json", "--bogus"},
           {"--json", "--recursive", "--recursive"}}) {
    const RunResult result = Velmor(dir, arguments);
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_EQ(result.Output, "");
    EXPECT_NE(result.Errors, "");
  }
  EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"a.txt"}));
}

}  // namespace

#else

TEST(Json_, RecordsAreReadByAJsonParser) {
  GTEST_SKIP() << "nlohmann-json (nlohmann-json3-dev) is not installed";
}

#endif  // VELMOR_HAVE_NLOHMANN_JSON
