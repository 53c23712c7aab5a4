// The plan of kestravo-tree on a TARGET that tells case apart and on one
// that does not (this host's file systems may have none: the plan is
// asked as for one), and the probe that tells them apart.
#include "tree/tree_plan.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "conv/host_table.h"
#include "conv/run.h"
#include "platform/test_host.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own SOURCE and TARGET below a fresh temporary folder, with places_ already
// checked, so plan_tables can make folders below target_ at once.
class TreePlan : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestravo-tree-plan-XXXXXX").string();
    // mkdtemp writes the real name over the six X's in place, so it is given the string's own
    // bytes, and pattern names the new folder afterwards.
    ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
    root_ = pattern;
    source_ = root_ + "/source";
    target_ = root_ + "/target";
    fs::create_directories(source_);
    std::string reason;
    // The order is that of a real run: check wants SOURCE to be a folder already, and make_target
    // is asked only once check has accepted the places.
    ASSERT_TRUE(places_.check(source_, target_, "", &reason) && places_.make_target(&reason)) << reason;
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(root_, error);
  }

  std::string root_, source_, target_;
  TREE_PLACES places_;
};

struct PLANNED {
  const char* path;
  std::vector<std::string> outputs;
  std::string twin;  // the table whose outputs these are too; "" when planned
};

TEST_F(TreePlan, RefusesTheLaterTwinsByTheCaseTheTargetTells) {
  TREE_LISTING listing;
  // The paths stand in byte order, which puts a/t.M/x.dbf between the twins a/t.DBF and a/t.dbf. A
  // plan that compared a table only with the one just before it would miss the later twin.
  for (const char* path : {"A/t.dbf", "a/T.dbf", "a/t.DBF", "a/t.M/x.dbf", "a/t.dbf"})
    listing.tables.push_back({path, FOLDER_ENTRY::REGULAR_FILE, 10});
  // With case folded, A/t.txt, a/T.txt and both a/t.txt become the same path, so three tables are
  // refused, each naming the first, A/t.dbf, and not its nearest twin. With case told apart only
  // a/t.dbf repeats a path, that of a/t.DBF.
  const struct {
    bool tells_case_apart;
    std::vector<PLANNED> expected;
  } cases[] = {
      {true,
       {{"A/t.dbf", {"A/t.txt", "A/t.def"}, ""},
        {"a/T.dbf", {"a/T.txt", "a/T.def"}, ""},
        {"a/t.DBF", {"a/t.txt", "a/t.def"}, ""},
        {"a/t.M/x.dbf", {"a/t.M/x.txt", "a/t.M/x.def"}, ""},
        {"a/t.dbf", {"a/t.txt", "a/t.def"}, "a/t.DBF"}}},
      {false,
       {{"A/t.dbf", {"A/t.txt", "A/t.def"}, ""},
        {"a/T.dbf", {"a/T.txt", "a/T.def"}, "A/t.dbf"},
        {"a/t.DBF", {"a/t.txt", "a/t.def"}, "A/t.dbf"},
        {"a/t.M/x.dbf", {"a/t.M/x.txt", "a/t.M/x.def"}, ""},
        {"a/t.dbf", {"a/t.txt", "a/t.def"}, "A/t.dbf"}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.tells_case_apart ? "TARGET tells case apart" : "TARGET folds case");
    const std::vector<TREE_RESULT> planned = plan_tables(listing, TWO_FILE_MODE, test.tells_case_apart, &places_);
    ASSERT_EQ(planned.size(), test.expected.size());
    for (size_t index = 0; index < planned.size(); ++index) {
      const PLANNED& expected = test.expected[index];
      SCOPED_TRACE(expected.path);
      EXPECT_EQ(planned[index].path, expected.path);
      EXPECT_EQ(planned[index].size, 10u);
      EXPECT_EQ(planned[index].outputs, expected.outputs);
      EXPECT_EQ(planned[index].is_kestravo_run, expected.twin.empty());
      if (expected.twin.empty()) continue;
      EXPECT_EQ(planned[index].outcome.result, TABLE_RESULT::REFUSED);
      // A refused twin keeps the outputs it would have had, and its reason names the first of
      // them, the data output.
      EXPECT_EQ(planned[index].outcome.failure, "Can't write file " + target_ + "/" + expected.outputs[0] +
                                                    ": it is the output of " + source_ + "/" + expected.twin + " too");
    }
  }
}

TEST_F(TreePlan, RefusesALinkAndAnOutputThatIsALink) {
  SKIP_UNLESS_POSIX("symbolic links");
  fs::create_directories(target_ + "/b");
  // Nothing is ever made at elsewhere.txt, so a check that followed the link would find no file
  // there and let the output pass.
  fs::create_symlink(root_ + "/elsewhere.txt", target_ + "/b/out.txt");
  TREE_LISTING listing;
  listing.tables = {{"b/link.dbf", FOLDER_ENTRY::SYMBOLIC_LINK, 0}, {"b/out.dbf", FOLDER_ENTRY::REGULAR_FILE, 5}};
  const std::vector<TREE_RESULT> planned = plan_tables(listing, ONE_FILE_MODE, true, &places_);
  ASSERT_EQ(planned.size(), 2u);
  // Neither table is on the disk: the first is refused by the kind its listing entry gives.
  EXPECT_EQ(planned[0].outcome.failure, "Can't open file " + source_ + "/b/link.dbf" + UNFOLLOWED_LINK);
  EXPECT_EQ(planned[1].outcome.failure, "Can't open file " + target_ + "/b/out.txt" + UNFOLLOWED_LINK);
  for (const TREE_RESULT& result : planned) EXPECT_FALSE(result.is_kestravo_run);
}

// The probe answers as the file system does, and leaves nothing behind.
TEST_F(TreePlan, ProbesWhetherTheTargetTellsCaseApart) {
  EXPECT_EQ(places_.tells_case_apart(), holds_case_variants(target_));
  EXPECT_TRUE(fs::is_empty(target_));
}

}  // namespace
