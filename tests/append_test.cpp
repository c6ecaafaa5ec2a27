#include "engine/append.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

bool Exactly(std::string_view a, std::string_view b) { return a == b; }

// A directory that folds ASCII letter case, as FAT does.
bool UpToCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// What an --append run does: each listed file's new name, the same name
// for a kept one; or the stop.
struct Outcome {
  AppendStop Stop = AppendStop::kNone;
  bool Plain = false;  // no entry carries a number
  std::map<std::string, std::string> Moves = {};
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  out << "stop " << static_cast<int>(outcome.Stop) << " plain " << outcome.Plain
      << ":";
  for (const auto& [from, to] : outcome.Moves) out << " " << from << "->" << to;
  return out;
}

Outcome Appended(const Names& listed, const Names& others, bool widen,
                 NamesEqual equal = Exactly, const char* dir = "HOLIDAY") {
  Names entries = listed;
  entries.insert(entries.end(), others.begin(), others.end());
  const std::vector<std::string_view> entry_views(entries.begin(),
                                                  entries.end());
  const std::vector<std::string_view> listed_views(listed.begin(),
                                                   listed.end());
  const AppendPlan plan =
      PlanAppend(MakeText(dir), entry_views, listed_views, equal, widen);
  Outcome outcome;
  outcome.Stop = plan.Stop;
  outcome.Plain = plan.Width == 0;
  if (outcome.Plain || outcome.Stop != AppendStop::kNone) return outcome;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (plan.Files[i].Kept) continue;
    outcome.Moves[listed[i]] = std::string(View(AppendedName(
        MakeText(dir), plan, plan.Files[i].Number, MakeText(listed[i]), {})));
  }
  return outcome;
}

Names Numbered(const char* prefix, int from, int to, int width,
               const char* extension = ".jpg") {
  Names names;
  for (int n = from; n <= to; ++n) {
    std::string digits = std::to_string(n);
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    names.push_back(prefix + std::string("_") + digits + extension);
  }
  return names;
}

Names Joined(Names a, const Names& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using Moves = std::map<std::string, std::string>;
constexpr AppendStop kGrow = AppendStop::kWidthWouldGrow;
constexpr AppendStop kPass = AppendStop::kNumberWouldPass99999;

}  // namespace

// The design's table, in the directory HOLIDAY, listed in byte order;
// "others" are the entries a run does not list.
TEST(Append, TheDesignsTable) {
  const struct {
    Names listed;
    Names others;
    bool widen;
    Outcome expected;
  } cases[] = {
      {{"IMG_2041.jpg", "IMG_2042.jpg"}, {}, false, {.Plain = true}},
      {{"DSC_0001.jpg", "HOLIDA_1.jpg", "HOLIDA_2.jpg"},
       {},
       false,
       {.Moves = {{"DSC_0001.jpg", "HOLIDA_3.jpg"}}}},
      {Joined(Joined(Numbered("HOLID", 1, 2, 2),
                     {"HOLID_04.jpg", "HOLID_07.jpg", "HOLID_10.jpg"}),
              {"a.jpg", "b.jpg"}),
       {},
       false,
       {.Moves = {{"a.jpg", "HOLID_11.jpg"}, {"b.jpg", "HOLID_12.jpg"}}}},
      {Joined(Numbered("HOLIDA", 1, 9, 1), {"x.jpg"}),
       {},
       false,
       {.Stop = kGrow}},
      {Joined(Numbered("HOLIDA", 1, 9, 1), {"x.jpg"}),
       {},
       true,
       {.Moves = {{"HOLIDA_1.jpg", "HOLID_01.jpg"},
                  {"HOLIDA_2.jpg", "HOLID_02.jpg"},
                  {"HOLIDA_3.jpg", "HOLID_03.jpg"},
                  {"HOLIDA_4.jpg", "HOLID_04.jpg"},
                  {"HOLIDA_5.jpg", "HOLID_05.jpg"},
                  {"HOLIDA_6.jpg", "HOLID_06.jpg"},
                  {"HOLIDA_7.jpg", "HOLID_07.jpg"},
                  {"HOLIDA_8.jpg", "HOLID_08.jpg"},
                  {"HOLIDA_9.jpg", "HOLID_09.jpg"},
                  {"x.jpg", "HOLID_10.jpg"}}}},
      {Joined(Numbered("HOLI", 1, 5, 3), {"y.jpg"}),
       {},
       false,
       {.Moves = {{"y.jpg", "HOLI_006.jpg"}}}},
      {{"HOLID_50.jpg", "z.jpg"},
       {},
       false,
       {.Moves = {{"z.jpg", "HOLID_51.jpg"}}}},
      {{"HOLID_01.jpg", "HOLID_02.jpg", "n.jpg"},
       {"HOLID_03.jpg"},  // empty
       false,
       {.Moves = {{"n.jpg", "HOLID_04.jpg"}}}},
      {{"HOLID_01.jpg", "m.jpg"},
       {"HOLID_02.jpg"},  // a directory
       false,
       {.Moves = {{"m.jpg", "HOLID_03.jpg"}}}},
      {{"HO_99998.jpg", "HO_99999.jpg", "new.jpg"}, {}, false, {.Stop = kPass}},
      {{"HO_99998.jpg", "HO_99999.jpg", "new.jpg"}, {}, true, {.Stop = kPass}},
      {{"HOLIDA_1.jpg", "HOLIDA_2.jpg"}, {}, false, {}},
      {{"HOLIDA_1.jpg", "HOLIDA_2.jpg"}, {}, true, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Appended(c.listed, c.others, c.widen), c.expected)
        << testing::PrintToString(c.listed) << " widen " << c.widen;
  }
}

// Where the width must grow: one number short of each boundary, the
// boundary, --widen over it, and 99999, which no width passes.
TEST(Append, TheWidthBoundaries) {
  const char* prefixes[] = {"", "HOLIDA", "HOLID", "HOLI", "HOL", "HO"};
  for (int width = 1; width <= 5; ++width) {
    SCOPED_TRACE(width);
    const char* prefix = prefixes[width];
    int largest = 9;
    for (int d = 1; d < width; ++d) largest = largest * 10 + 9;
    const Names just_below = {
        Numbered(prefix, largest - 1, largest - 1, width)[0], "new.jpg"};
    EXPECT_EQ(Appended(just_below, {}, false),
              (Outcome{.Moves = {{"new.jpg", Numbered(prefix, largest, largest,
                                                      width)[0]}}}));
    const Names at = {Numbered(prefix, largest, largest, width)[0], "new.jpg"};
    if (width == 5) {
      EXPECT_EQ(Appended(at, {}, false), (Outcome{.Stop = kPass}));
      EXPECT_EQ(Appended(at, {}, true), (Outcome{.Stop = kPass}));
      continue;
    }
    EXPECT_EQ(Appended(at, {}, false), (Outcome{.Stop = kGrow}));
    const char* wider = prefixes[width + 1];
    EXPECT_EQ(
        Appended(at, {}, true),
        (Outcome{
            .Moves = {{at[0], Numbered(wider, largest, largest, width + 1)[0]},
                      {"new.jpg", Numbered(wider, largest + 1, largest + 1,
                                           width + 1)[0]}}}));
    // Not listed, the largest number stops the run all the same.
    EXPECT_EQ(Appended({"new.jpg"}, {at[0]}, false), (Outcome{.Stop = kGrow}));
  }
  // --widen gives the width of the last number, two digits more here.
  const Outcome widened =
      Appended(Joined({"HOLIDA_9.jpg"}, Numbered("n", 1, 91, 2)), {}, true);
  EXPECT_EQ(widened.Moves.at("HOLIDA_9.jpg"), "HOLI_009.jpg");
  EXPECT_EQ(widened.Moves.at("n_01.jpg"), "HOLI_010.jpg");
  EXPECT_EQ(widened.Moves.at("n_91.jpg"), "HOLI_100.jpg");
}

// Which names carry a number, and the width in use.
TEST(Append, TheNumberedNamesAndTheWidthInUse) {
  const struct {
    Names listed;
    Names others;
    Outcome expected;
  } cases[] = {
      // The dotless form a FAT driver stores counts; an extension with a
      // dot, a zero, a letter, a digit too many or too few do not.
      {{"HOLIDA_3", "a.jpg"}, {}, {.Moves = {{"a.jpg", "HOLIDA_4.jpg"}}}},
      {{"HOLIDA_3.", "a.jpg"}, {}, {.Moves = {{"a.jpg", "HOLIDA_4.jpg"}}}},
      {{"HOLIDA_1.tar.gz", "a.jpg"}, {}, {.Plain = true}},
      {{"HOLIDA_0.jpg", "a.jpg"}, {}, {.Plain = true}},
      {{"HOLIDA_x.jpg"}, {}, {.Plain = true}},
      {{"HOLIDA_01.jpg", "HOLID_1.jpg", "HOLIDA1.jpg"}, {}, {.Plain = true}},
      {{"xHOLIDA_1.jpg", "HOLIDA__1.jpg"}, {}, {.Plain = true}},
      // A hidden or a staged name counts as any entry.
      {{"a.jpg"},
       {".HOLI_005", "HOLI_007.jpg"},
       {.Moves = {{"a.jpg", "HOLI_008.jpg"}}}},
      // The most numbered entries decide the width; a tie the wider. A
      // file numbered at another width is renumbered at the width in use.
      {{"HOLID_01.jpg", "HOLIDA_1.jpg"},
       {},
       {.Moves = {{"HOLIDA_1.jpg", "HOLID_02.jpg"}}}},
      {{"HOLID_05.jpg", "HOLIDA_1.jpg", "HOLIDA_2.jpg"},
       {},
       {.Moves = {{"HOLID_05.jpg", "HOLIDA_3.jpg"}}}},
      // Two files of one number both keep it.
      {{"HOLIDA_1.CR2", "HOLIDA_1.jpg", "b.jpg"},
       {},
       {.Moves = {{"b.jpg", "HOLIDA_2.jpg"}}}},
      // Letter case counts where the directory does not fold it.
      {{"holida_1.jpg", "HOLIDA_2.jpg"},
       {},
       {.Moves = {{"holida_1.jpg", "HOLIDA_3.jpg"}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Appended(c.listed, c.others, false), c.expected)
        << testing::PrintToString(c.listed);
  }
}

// On a directory that folds letter case, a number is recognised as the
// directory compares names: kept, counted, and so never given twice.
TEST(Append, OnAFoldingDirectory) {
  EXPECT_EQ(Appended({"holida_1.jpg", "HOLIDA_2.jpg"}, {}, false, UpToCase),
            (Outcome{}));
  EXPECT_EQ(Appended({"a.jpg"}, {"holid_07.JPG", "Holid_03"}, false, UpToCase),
            (Outcome{.Moves = {{"a.jpg", "HOLID_08.jpg"}}}));
  EXPECT_EQ(Appended({"a.jpg"}, {"holid_07.JPG"}, false, Exactly),
            (Outcome{.Plain = true}));
  // The directory's name is compared so too.
  EXPECT_EQ(Appended({"Trip_1.jpg", "b.jpg"}, {}, false, UpToCase, "TRIP"),
            (Outcome{.Moves = {{"b.jpg", "TRIP_2.jpg"}}}));
}

// A dot directory's prefix drops its dots, here as in every run.
TEST(Append, ADotDirectory) {
  EXPECT_EQ(Appended({"a.jpg", "photo_1.jpg"}, {}, false, Exactly, ".photos"),
            (Outcome{.Moves = {{"a.jpg", "photo_2.jpg"}}}));
}

// A widen stops where an entry the run does not move already carries a
// number of the new width, as a new name could meet it; a listed file
// carrying one moves with the new files, and an entry of another width is
// no hindrance.
TEST(Append, AWidenMeetingAnEntryOfTheNewWidth) {
  const Names nine = Joined(Numbered("HOLIDA", 1, 9, 1), {"x.jpg"});
  EXPECT_EQ(Appended(nine, {"HOLID_05.jpg"}, true).Stop,
            AppendStop::kNumberedAtNewWidth);
  EXPECT_EQ(Appended(nine, {"HOLID_50"}, true).Stop,
            AppendStop::kNumberedAtNewWidth);
  EXPECT_EQ(Appended(nine, {"HOLID_05.jpg"}, false).Stop, kGrow);
  EXPECT_EQ(Appended(nine, {"HOLI_005.jpg"}, true).Stop, AppendStop::kNone);
  const Outcome listed =
      Appended(Joined(Numbered("HOLIDA", 7, 9, 1), {"HOLID_01.jpg"}), {}, true);
  EXPECT_EQ(listed.Stop, AppendStop::kNone);
  EXPECT_EQ(listed.Moves.at("HOLID_01.jpg"), "HOLID_10.jpg");
  EXPECT_EQ(listed.Moves.at("HOLIDA_7.jpg"), "HOLID_07.jpg");
}
