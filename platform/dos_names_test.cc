#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/double_byte_rule.h"

namespace {

TEST(ShortNameCut, KeepsWholeUtf8Characters) {
  struct CASE {
    const char* why;
    std::string text;
    size_t most;
    size_t kept;
  } cases[] = {
      {"fits", "data", 8, 4},
      {"ASCII cut as bytes", "verylongname", 8, 8},
      // t â b l é: 7 bytes; à would end at byte 9.
      {"two-byte character that would not fit", "t\xC3\xA2" "bl\xC3\xA9\xC3\xA0\xC3\xBC", 8, 7},
      {"two-byte character that ends at the limit", "abcdef\xC3\xA9xyz", 8, 8},
      {"three-byte character", "abcdef\xE2\x82\xAC", 8, 6},  // the euro sign
      {"four-byte character", "abcde\xF0\x9F\x98\x80", 8, 5},
      {"extension of three", "\xC3\xA9\xC3\xA0\xC3\xBC", 3, 2},
      {"nothing fits", "\xE2\x82\xAC", 2, 0},
      // Bytes that are not UTF-8 are cut one by one.
      {"lone continuation bytes", "\x80\x80\x80\x80\x80\x80\x80\x80\x80", 8, 8},
      {"Latin-1 bytes", "caf\xE9 cr\xE8me", 8, 8},
      {"a lead byte without its continuation", "abcdefg\xC3" "b", 8, 8},
      {"an overlong form", "abcdefg\xC0\xAF", 8, 8},
      {"a surrogate", "abcdef\xED\xA0\x80", 8, 8},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(short_name_cut(c.text.data(), c.text.size(), c.most), c.kept);
  }
}

// A host whose names are in another code page gives the cut its own rule;
// here every byte from 0x81 starts a character of two, as a lead byte of a
// double-byte code page does.
size_t lead_and_trail(const unsigned char* text, size_t available) {
  return text[0] >= 0x81 && available >= 2 ? 2 : 1;
}

TEST(ShortNameCut, FollowsTheHostsCharacters) {
  CHARACTER_LENGTH before = set_character_length_rule(lead_and_trail);
  EXPECT_EQ(short_name_cut("abcdefg\x82\xA0", 9, 8), 7u);
  EXPECT_EQ(short_name_cut("abcdef\x82\xA0x", 9, 8), 8u);
  EXPECT_EQ(short_form("abcdefg\x82\xA0.dbf"), "ABCDEFG.DBF");
  set_character_length_rule(before);
  EXPECT_EQ(short_name_cut("abcdefg\x82\xA0", 9, 8), 8u);
}

TEST(ShortForm, CutsAndFoldsLikeDos) {
  struct CASE {
    const char* name;
    const char* form;
  } cases[] = {
      {"data.dbf", "DATA.DBF"},
      {"customers_2024.dbf", "CUSTOMER.DBF"},
      {"data.dbase", "DATA.DBA"},
      {"readme", "README"},
      {"azaz.zzz", "AZAZ.ZZZ"},
      {"data.", "DATA"},
      {".profile", ".PROFILE"},
      {"a.b.c", "A.B.C"},
      {"my data.dbf", "MY DATA.DBF"},
      {"t\xC3\xA2" "bl\xC3\xA9\xC3\xA0\xC3\xBC.dbf", "T\xC3\xA2" "BL\xC3\xA9.DBF"},  // only ASCII letters fold
      {"x.\xC3\xA9\xC3\xA0\xC3\xBC", "X.\xC3\xA9"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(short_form(c.name), c.form);
  }
  // The cut keeps the case; a name within 8.3 is its own cut.
  EXPECT_EQ(dos_cut("Customers_2024.DBFX"), "Customer.DBF");
  EXPECT_EQ(dos_cut("Orders.dbf"), "Orders.dbf");
  EXPECT_EQ(dos_cut("readme."), "readme");
}

TEST(MatchName, FindsTheExactNameThenTheOnlyOneWithoutCaseThenByTheDosRules) {
  const std::vector<std::string> names = {"Data.DBF",        "data.dbf",        "DATA.dbf",   "customers_2024.dbf",
                                          "archive2024.dbf", "archive2025.dbf", "Report.txt", "orders.dbf",
                                          "Sub",             "sub",             "readme",     "ZOO.DBF",
                                          "azaz.zzz"};
  struct CASE {
    const char* typed;
    bool by_short_form;
    const char* name;
    int short_form_matches;
    int case_matches;
  } cases[] = {
      {"data.dbf", true, "data.dbf", 0, 0},
      {"report.TXT", false, "Report.txt", 0, 1},
      // Several in other cases and none exact: none is picked.
      {"DaTa.DbF", true, "", 0, 3},
      {"SUB", true, "", 0, 2},
      {"sub", true, "sub", 0, 0},
      // A name typed within 8.3 stands for the one longer name of its short form.
      {"customer.dbf", true, "customers_2024.dbf", 1, 0},
      {"CUSTOMER.DBF", true, "customers_2024.dbf", 1, 0},
      {"customer.dbf", false, "", 0, 0},  // the whole name only
      {"archive2.dbf", true, "", 2, 0},   // two names have this short form
      {"missing.dbf", true, "", 0, 0},
      // A longer name that no host name has is cut as DOS cuts it, and the
      // cut is found exactly or without case, never by its short form.
      {"orders.dbfx", true, "orders.dbf", 0, 0},
      {"ORDERS.DBF_OLD", true, "orders.dbf", 0, 1},
      {"readme.", true, "readme", 0, 0},
      {"customers_2026.dbf", true, "", 0, 0},
      {"archive2026.dbf", true, "", 0, 0},
      {"DATA.DBFX", true, "", 0, 3},  // its cut is in three other cases
      {"data.dbfx", true, "data.dbf", 0, 0},
      {"customers_2025.dbf", false, "", 0, 0},
      // Every letter folds, from a to z.
      {"zoo.dbf", true, "ZOO.DBF", 0, 1},
      {"AZAZ.ZZZ", false, "azaz.zzz", 0, 1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.typed);
    NAME_MATCH match = match_name(names, c.typed, c.by_short_form);
    EXPECT_EQ(match.name, c.name);
    EXPECT_EQ(match.short_form_matches, c.short_form_matches);
    EXPECT_EQ(match.case_matches, c.case_matches);
  }
}

// In 932 the trail byte of ソ, フ and ト is 0x5C, 't' and 'g': neither a
// separator nor a letter to fold, so フ (83 74) never equals サ (83 54)
// without case, and ソフト.dbf never finds ソサト.dbf.
TEST(MatchName, FoldsOnlyCharactersOfTheirOwn) {
  DOUBLE_BYTE_RULE rule(932);
  const std::string sofuto = "\x83\x5C\x83\x74\x83\x67";
  const std::string sosato = "\x83\x5C\x83\x54\x83\x67";
  EXPECT_EQ(match_name({sosato + ".dbf"}, sofuto + ".dbf", true).name, "");
  EXPECT_EQ(match_name({sosato + ".DBF", sofuto + ".DBF"}, sofuto + ".dbf", true).name, sofuto + ".DBF");
  EXPECT_EQ(short_form(sofuto + ".dbf"), sofuto + ".DBF");
  // "a" after a one-byte character is a letter still.
  EXPECT_EQ(short_form("\xB1" "a.dbf"), "\xB1" "A.DBF");
}

TEST(FindCharacter, NeverFindsATrailByte) {
  DOUBLE_BYTE_RULE rule(932);
  const std::string table_in_folder = "c:\\\x95\x5C\\\x95\x5C.dbf";  // c:\表\表.dbf
  EXPECT_EQ(find_last_character(table_in_folder, "\\/"), 5u);
  EXPECT_EQ(find_first_character(table_in_folder.data() + 3, table_in_folder.size() - 3, "\\"), 2u);
  EXPECT_EQ(find_last_character(table_in_folder, "."), 8u);
  EXPECT_EQ(find_last_character("\x95\x5C", 2, "\\"), std::string::npos);
  EXPECT_FALSE(ends_in_character("C:\\WORK\\\x95\x5C", "\\/"));
  EXPECT_TRUE(ends_in_character("C:\\WORK\\\x95\x5C\\", "\\/"));
  // A lead byte with nothing after it stands alone.
  EXPECT_EQ(find_last_character("\x95\x5C\x95", 3, "\x95"), 2u);
}

}  // namespace
