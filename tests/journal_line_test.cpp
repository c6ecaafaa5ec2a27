// A journal's lines: every name the directory can hold comes back exactly,
// every number has one written form, and every other form of a line is
// refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

#include "engine/journal_codec.h"

namespace {

// Key, size and mode are fixed so that tests vary only the names. The numbers come out as "FE00
// A7226D 18F41305B356EDE9 3 644": device, inode and birth in hexadecimal, the size in decimal, the
// mode in octal.
JournalEntry Entry(const std::string& old_name, const std::string& new_name) {
  JournalEntry entry;
  Assign(entry.OldName, old_name);
  Assign(entry.NewName, new_name);
  entry.Key = FileKey{{0xFE00, 0xA7226D}, 0x18F41305B356EDE9};
  entry.Size = 3;
  entry.Mode = 0644;
  return entry;
}

bool Parses(const std::string& line) {
  return ParseEntryLine(line).has_value();
}

// The bytes no name of a file in the directory can hold.
bool NoNameHolds(char c) {
  // This list has to agree with what ParseEntryLine refuses: a byte missing here, or one too many,
  // fails the test that goes through all 256 values.
  return c == '/' || c == '\\' || c == '\r' || c == '\n' || c == '\0' ||
         c == '\x1a';
}

// Checks that entry's line is one line of seven fields and reads back as
// entry.
void ExpectRoundTrip(const JournalEntry& written) {
  const std::string line = EntryLine(written);
  EXPECT_LE(line.size(), kJournalLineMax);
  // The length 4 is given because a plain C string would end at the NUL and leave it out of the
  // search.
  EXPECT_EQ(line.find_first_of(std::string("\t\r\n\0", 4)), std::string::npos)
      << "no tab, line end or NUL is written";
  // Seven fields take six separators, so a blank inside a name has to be written as %20 or this
  // count goes up.
  EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 6)
      << "blanks only between the fields";
  const std::optional<JournalEntry> read = ParseEntryLine(line);
  // ASSERT rather than EXPECT: the lines below dereference read, which must hold an entry.
  ASSERT_TRUE(read.has_value()) << line;
  EXPECT_EQ(View(read->OldName), View(written.OldName));
  EXPECT_EQ(View(read->NewName), View(written.NewName));
  EXPECT_EQ(read->Key, written.Key);
  EXPECT_EQ(read->Size, written.Size);
  EXPECT_EQ(read->Mode, written.Mode);
}

TEST(JournalLine, EveryByteOfANameComesBackOrIsRefused) {
  for (int value = 0; value < 256; ++value) {
    const char byte = static_cast<char>(value);
    // The bytes 0x21 to 0x7E stand for themselves, except "%", which starts an escape. So "A"
    // stays "A", a blank becomes %20 and byte 255 becomes %FF.
    const bool plain = value > 0x20 && value < 0x7F && byte != '%';
    // Room for "%", two digits and the closing NUL.
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", value);
    const std::string written_form = plain ? std::string(1, byte) : hex;
    // The byte is tried alone and between two letters because "." is refused only as a whole name;
    // "a.b" must read back.
    for (const std::string& name :
         {std::string(1, byte), "a" + std::string(1, byte) + "b"}) {
      SCOPED_TRACE("byte " + std::to_string(value) + " in a name of " +
                   std::to_string(name.size()));
      const JournalEntry written = Entry(name, name);
      const std::string line = EntryLine(written);
      const std::string field =
          name.size() == 1 ? written_form : "a" + written_form + "b";
      // The line starts with the old name, a blank and the new name, both the same here. For "a b"
      // the field is "a%20b", so the first 2 * 5 + 1 = 11 characters are compared.
      EXPECT_EQ(line.substr(0, 2 * field.size() + 1), field + ' ' + field)
          << "each byte has one written form";
      // EntryLine writes even these names; it is the reader that has to refuse them.
      if (NoNameHolds(byte) || name == ".") {
        EXPECT_FALSE(Parses(line)) << line;
      } else {
        ExpectRoundTrip(written);
      }
    }
  }
}

TEST(JournalLine, EveryNameComesBackExactly) {
  // The fixed seed gives the same names on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    // Any byte but the few no name can hold, up to 255 of them.
    std::string name;
    // The remainder is 0 to 254, so the length is 1 to 255. Refused bytes are drawn again below,
    // and the name still reaches this length.
    const int length = 1 + static_cast<int>(random() % 255);
    while (static_cast<int>(name.size()) < length) {
      const char c = static_cast<char>(random() % 256);
      if (!NoNameHolds(c)) name += c;
    }
    // These names are refused as a whole although each of their bytes is allowed, and the random
    // draw may hit the short ones.
    if (name == "." || name == ".." || name == "$&$QX$&$") continue;
    ExpectRoundTrip(Entry(name, "DOCS_1.txt"));
  }
}

TEST(JournalLine, TheLongestLineFits) {
  // Both bytes are escaped, so each name takes 3 * 255 = 765 characters. With three hexadecimal
  // numbers of 16 digits, a size of 20, a mode of 4 and six blanks the line has 1530 + 72 + 6 =
  // 1608 characters, which kJournalLineMax must cover.
  JournalEntry entry = Entry(std::string(255, ' '), std::string(255, '%'));
  entry.Key = FileKey{{UINT64_MAX, UINT64_MAX}, UINT64_MAX};
  entry.Size = UINT64_MAX;
  entry.Mode = 07777;
  EXPECT_LE(EntryLine(entry).size(), kJournalLineMax);
  ExpectRoundTrip(entry);
}

TEST(JournalLine, NumbersHaveOneWrittenForm) {
  const std::string names = "a%20b DOCS_1. ";
  // Shows that the names used below are valid and in written form, so that a refused row can only
  // be due to its numbers.
  ASSERT_EQ(EntryLine(Entry("a b", "DOCS_1.")),
            names + "FE00 A7226D 18F41305B356EDE9 3 644");
  struct Case {
    const char* numbers;  // device inode birth size mode
    bool read;
  };
  // The limits are tried just past their ends: octal 10000 is one more than 7777, and hexadecimal
  // 1 with sixteen zeros is one more than 64 bits hold.
  const Case cases[] = {
      {"0 0 0 0 0", true},  // zero is written 0
      {"FFFFFFFFFFFFFFFF FFFFFFFFFFFFFFFF FFFFFFFFFFFFFFFF "
       "18446744073709551615 7777",
       true},                                          // the largest of each
      {"FE00 A7226D 18F41305B356EDE9 03 644", false},  // leading zero
      {"0FE00 A7226D 18F41305B356EDE9 3 644", false},
      {"FE00 A7226D 18F41305B356EDE9 3 0644", false},
      {"FE00 A7226D 018F41305B356EDE9 3 644", false},
      {"00 A7226D 18F41305B356EDE9 3 644", false},
      {"fe00 A7226D 18F41305B356EDE9 3 644", false},  // lower case
      {"FE00 a7226d 18F41305B356EDE9 3 644", false},
      {"FE00 A7226D 18f41305b356ede9 3 644", false},
      {"FE00 A7226D 18F41305B356EDE9 3A 644", false},   // hex for decimal
      {"FE00 A7226D 18F41305B356EDE9 3 648", false},    // not octal
      {"FE00 A7226D 18F41305B356EDE9 3 10000", false},  // beyond the mode bits
      {"FE00 A7226D 10000000000000000 3 644", false},   // beyond 64 bits
      {"10000000000000000 A7226D 0 3 644", false},
      {"FE00 A7226D 0 18446744073709551616 644", false},
      {"FE00 A7226D 0 1777777777777777777777 644", false},
      {"FE00 A7226D 0 -3 644", false},  // a sign
      {"FE00 A7226D 0 +3 644", false},
      {"-FE00 A7226D 0 3 644", false},
      {"FE00 A7226D 0 0x3 644", false},  // a prefix
      {"FE00 A7226D 0 3.0 644", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parses(names + c.numbers), c.read) << c.numbers;
  }
}

TEST(JournalLine, OnlyTheOneWrittenFormOfANameIsRead) {
  const std::string numbers = " FE00 A7226D 18F41305B356EDE9 3 644";
  struct Case {
    std::string names;  // old and new
    bool read;
  };
  // One spelling per name means that an escape is refused where the plain byte would do: %41 is
  // "A", so "a%41b" is no valid form of "aAb". The limit of 255 applies to the decoded name, as
  // the longest line above has 765 characters in each name field.
  const Case cases[] = {
      {"a%20b DOCS_1.", true},
      {"a%25b DOCS_1.", true},  // "%"
      {std::string(255, 'x') + " DOCS_1.", true},
      {std::string(256, 'x') + " DOCS_1.", false},  // longer than a name
      {"a%41b DOCS_1.", false},  // a byte escaped that needs no escape
      {"a%2fb DOCS_1.", false},  // lower-case hex
      {"a%2 DOCS_1.", false},    // cut short
      {"a% DOCS_1.", false},
      {"a%G0 DOCS_1.", false},
      {"a\tb DOCS_1.", false},  // not escaped
      {"a%b DOCS_1.", false},
      {"a\x7F DOCS_1.", false},
      {"a\xC3\xA9 DOCS_1.", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parses(c.names + numbers), c.read) << c.names;
  }
}

// Names that would lead a move out of the directory, or onto the staging
// directory, in either field.
TEST(JournalLine, NamesTheRunCouldNeverHaveRenamedAreRefused) {
  const std::string numbers = " FE00 A7226D 18F41305B356EDE9 3 644";
  // Several of these are well-formed escapes, so the check has to look at the decoded name:
  // "..%2F..%2Fetc" would otherwise become "../../etc". The empty string leaves an empty field.
  const char* const refused[] = {
      "",    "%2E",  ".",    "..",   "$&$QX$&$", "a%2Fb", "..%2F..%2Fetc",
      "%5C", "a%0D", "a%0A", "a%00", "a%1A",
  };
  for (const char* name : refused) {
    EXPECT_FALSE(Parses(std::string(name) + " DOCS_1." + numbers)) << name;
    EXPECT_FALSE(Parses("a.txt " + std::string(name) + numbers)) << name;
  }
  EXPECT_TRUE(Parses("... DOCS_1." + numbers)) << "only . and .. are special";
  // The staging directory's name is refused only as a whole; a longer name that starts with it is
  // an ordinary one.
  EXPECT_TRUE(Parses("$&$QX$&$.txt DOCS_1." + numbers));
}

TEST(JournalLine, ASevenFieldLineAlone) {
  // Fields are split at single blanks, so a doubled, leading or trailing blank makes an empty
  // field and the line is refused. A trailing "\r" is not stripped either.
  const char* const refused[] = {
      "",
      "a DOCS_1. FE00 A7226D 18F41305B356EDE9 3",  // six fields
      "a DOCS_1. FE00 A7226D 3 644",
      "a DOCS_1.",
      "a DOCS_1. FE00 A7226D 18F41305B356EDE9 3 644 1",  // eight
      "a DOCS_1. FE00 A7226D 18F41305B356EDE9 3 644 ",
      "a DOCS_1. FE00 A7226D  18F41305B356EDE9 3 644",  // an empty field
      " a DOCS_1. FE00 A7226D 18F41305B356EDE9 3 644",
      "a DOCS_1. FE00 A7226D 18F41305B356EDE9 3 644\r",
      "a\tDOCS_1. FE00 A7226D 18F41305B356EDE9 3 644",
      "end 1",
      "velmor undo journal 2",
  };
  for (const char* line : refused) EXPECT_FALSE(Parses(line)) << line;
}

TEST(JournalLine, TheEndLineCountsUpToItsBound) {
  EXPECT_EQ(EndLine(0), "end 0");
  EXPECT_EQ(EndLine(99999), "end 99999");
  for (const std::int64_t count : {0, 1, 10, 99999}) {
    EXPECT_EQ(ParseEndLine(EndLine(count), 99999), count);
  }
  EXPECT_EQ(ParseEndLine("end 99999", 99999), 99999) << "the bound itself";
  struct Case {
    const char* line;
    std::int64_t max;
  };
  // 18446744073709551615 fits 64 unsigned bits but not a signed count; converted carelessly it
  // would become -1 and slip under the bound. The next row no longer fits even the unsigned type.
  const Case refused[] = {
      {"end 100000", 99999},  // above the bound
      {"end 1", 0},
      {"end 18446744073709551615", INT64_MAX},
      {"end 18446744073709551616", INT64_MAX},
      {"end 01", 99999},
      {"end -1", 99999},
      {"end +1", 99999},
      {"end A", 99999},
      {"end", 99999},
      {"end ", 99999},
      {"end  1", 99999},
      {"end 1 ", 99999},
      {"end 1 2", 99999},
      {"END 1", 99999},
      {" end 1", 99999},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(ParseEndLine(c.line, c.max), std::nullopt) << c.line;
  }
}

TEST(JournalLine, TheHeaderLines) {
  // Backslashes stay as they are in a directory line, while blanks and "%" are escaped as in
  // names.
  EXPECT_EQ(DirectoryLine(MakeText("C:\\My Photos\\100%")),
            "directory C:\\My%20Photos\\100%25");
  FileIdentity id;
  id.Key.Id = FileId{0xFE00, 0xA7226D};
  // Birth has not been set yet, and a zero is still written as a field of its own.
  EXPECT_EQ(IdentityLine(id), "identity FE00 A7226D 0");
  id.Key.Birth = 0x18F41305B356EDE9;
  EXPECT_EQ(IdentityLine(id), "identity FE00 A7226D 18F41305B356EDE9");
}

TEST(JournalLine, AHeaderIsTheVersionADirectoryAndThisDirectorysIdentity) {
  FileIdentity dir;
  dir.Key = FileKey{{0xFE00, 0xA7226D}, 0x18F41305B356EDE9};
  const std::string version = kJournalVersionLine;
  const std::string directory = DirectoryLine(MakeText("C:\\My Photos"));
  const std::string identity = IdentityLine(dir);
  EXPECT_TRUE(IsJournalHeader(version, directory, identity, dir));
  // The path is only text: another one, or none, is still a header.
  EXPECT_TRUE(IsJournalHeader(version, "directory ", identity, dir));

  struct Case {
    std::string version, directory, identity;
  };
  // The identity must match in full. The row ending in 0 has the right device and inode but
  // another birth, as a different directory given the same inode number would have.
  const Case refused[] = {
      {"velmor undo journal 1", directory, identity},
      {version + " ", directory, identity},
      {"", directory, identity},
      {version, "directory", identity},
      {version, "Directory C:\\My%20Photos", identity},
      {version, identity, directory},
      {version, directory, "identity FE00 A7226D 0"},
      {version, directory, "identity FE00 A7226E 18F41305B356EDE9"},
      {version, directory, identity + " "},
      {version, directory, "identity fe00 a7226d 18f41305b356ede9"},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(IsJournalHeader(c.version, c.directory, c.identity, dir))
        << c.version << " | " << c.directory << " | " << c.identity;
  }
}

}  // namespace
