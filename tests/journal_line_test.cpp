// A journal's file lines: every name the directory can hold comes back
// exactly, and every other written form of a line is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "engine/journal.h"

namespace {

// Everything but the names is fixed, so the lines of different rounds differ in the old name
// alone.
JournalEntry Entry(const std::string& old_name, const std::string& new_name) {
  JournalEntry entry;
  Assign(entry.OldName, old_name);
  Assign(entry.NewName, new_name);
  entry.Id = FileId{0xFE00, 0xA7226D};
  entry.Birth = 0x18F41305B356EDE9;
  entry.Size = 3;
  entry.Mode = 0644;
  return entry;
}

bool Parses(const std::string& line) {
  JournalEntry entry;
  return ParseEntryLine(line, entry);
}

TEST(JournalLine, EveryNameComesBackExactly) {
  // The fixed seed yields the same names in every run, so a failing round can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    // Any byte but the few no name can hold, up to 255 of them.
    std::string name;
    const int length = 1 + static_cast<int>(random() % 255);
    // A rejected byte adds nothing, so the loop runs until the name has its full length, between 1
    // and 255.
    while (static_cast<int>(name.size()) < length) {
      const char c = static_cast<char>(random() % 256);
      if (c != '/' && c != '\\' && c != '\r' && c != '\n' && c != '\0' &&
          c != '\x1a') {
        name += c;
      }
    }
    // These names consist of permitted bytes, so the filter above lets them through and they have
    // to be skipped whole.
    if (name == "." || name == ".." || name == "$&$QX$&$") continue;
    const JournalEntry written = Entry(name, "DOCS_1.txt");
    std::string line;
    FormatEntryLine(written, line);
    // The formatter ends the line with a newline, while the parser takes the line without it.
    ASSERT_EQ(line.back(), '\n');
    line.pop_back();
    // An escaped byte takes three characters, as a blank becomes "%20", so a name of 255 bytes can
    // grow to as many as 765. The bound has to hold for such names too.
    EXPECT_LE(line.size(), kJournalLineMax);
    EXPECT_EQ(line.find_first_of(std::string("\t\r\n\0", 4)), std::string::npos)
        << "no tab, line end or NUL is written";
    // Seven fields have six blanks between them. Another one would mean that a blank inside a name
    // was written unescaped and would split the field.
    EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 6)
        << "blanks only between the fields";
    JournalEntry read;
    ASSERT_TRUE(ParseEntryLine(line, read)) << line;
    EXPECT_EQ(View(read.OldName), name);
    EXPECT_EQ(View(read.NewName), "DOCS_1.txt");
    EXPECT_EQ(read.Id, written.Id);
    EXPECT_EQ(read.Birth, written.Birth);
    EXPECT_EQ(read.Size, written.Size);
    EXPECT_EQ(read.Mode, written.Mode);
  }
}

TEST(JournalLine, OnlyTheOneWrittenFormIsRead) {
  std::string sound;
  FormatEntryLine(Entry("a b", "DOCS_1."), sound);
  sound.pop_back();
  // The fields are the old name, the new name, the two halves of the identity and the birth in
  // hexadecimal, the size in decimal and the mode in octal. The mode 0644 is therefore written as
  // 644.
  ASSERT_EQ(sound, "a%20b DOCS_1. FE00 A7226D 18F41305B356EDE9 3 644");
  EXPECT_TRUE(Parses(sound));
  EXPECT_TRUE(Parses("a b 0 0 0 0 0")) << "zero is written 0";
  // The lines depart from the sound one in small ways, so a refusal can be traced to one rule.
  // Both overlong numbers are 2 to the power of 64, one more than 64 bits can hold: 1 and sixteen
  // zeros in hexadecimal, 18446744073709551616 in decimal. An escape is refused where the byte is
  // written plain, as with "%41" for A.
  const char* const refused[] = {
      "a%20b DOCS_1. FE00 A7226D 18F41305B356EDE9 03 644",  // leading zero
      "a%20b DOCS_1. 0FE00 A7226D 18F41305B356EDE9 3 644",
      "a%20b DOCS_1. FE00 A7226D 18F41305B356EDE9 3 0644",
      "a%20b DOCS_1. fe00 A7226D 18F41305B356EDE9 3 644",  // lower case
      "a%20b DOCS_1. FE00 A7226D 18F41305B356EDE9 3 648",  // not octal
      "a%20b DOCS_1. FE00 A7226D 18F41305B356EDE9 3A 644",
      "a%20b DOCS_1. FE00 A7226D 10000000000000000 3 644",  // beyond 64 bits
      "a%20b DOCS_1. FE00 A7226D 18F41305B356EDE9 18446744073709551616 644",
      "a%20b DOCS_1. FE00 A7226D 18F41305B356EDE9 -3 644",
      "a%20b DOCS_1. FE00 A7226D 18F41305B356EDE9 +3 644",
      "a%20b DOCS_1. FE00 A7226D 3 644",  // no birth
      "a%20b DOCS_1. FE00 A7226D 18F41305B356EDE9 3 644 ",
      "a%20b DOCS_1. FE00 A7226D  18F41305B356EDE9 3 644",
      "a%41b DOCS_1. FE00 A7226D 18F41305B356EDE9 3 644",  // A escaped
      "a%2fb DOCS_1. FE00 A7226D 18F41305B356EDE9 3 644",
      "a%2 DOCS_1. FE00 A7226D 18F41305B356EDE9 3 644",
      "a% DOCS_1. FE00 A7226D 18F41305B356EDE9 3 644",
      "a%2F DOCS_1. FE00 A7226D 18F41305B356EDE9 3 644",  // "/"
      "a%00 DOCS_1. FE00 A7226D 18F41305B356EDE9 3 644",
      "a\tb DOCS_1. FE00 A7226D 18F41305B356EDE9 3 644",  // unescaped
  };
  for (const char* line : refused) EXPECT_FALSE(Parses(line)) << line;
  EXPECT_FALSE(Parses(std::string(256, 'x') +
                      " DOCS_1. FE00 A7226D 18F41305B356EDE9 3 644"))
      << "longer than a name";
  // With 255 bytes the name is just within the limit, so the refusal above is due to the one extra
  // byte.
  EXPECT_TRUE(Parses(std::string(255, 'x') +
                     " DOCS_1. FE00 A7226D 18F41305B356EDE9 3 644"));
}

}  // namespace
