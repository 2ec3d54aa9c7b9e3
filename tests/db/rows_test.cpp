/*
 * Checks how typed rows are read from SQLite statements. A test fills one in-memory table,
 * prepares a query and reads it either row by row, with step_row followed by row or read, or as a
 * whole walk with for_each_row or collect_rows. The requested C++ types decide which column
 * classes are accepted, and a mismatch comes back as an error naming the class, index and column.
 * A walk stops at its first error, and a statement is reset before it is walked again.
 */
#include "db/rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace grix::db {
namespace {

using OptInt = std::optional<std::int64_t>;
using OptText = std::optional<std::string>;
using OptBlob = std::optional<Bytes>;

// Opens a new in-memory database for each test, so rows inserted by one test are not seen by
// another.
class Rows : public testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(":memory:", OpenMode::kCreateIfMissing);
    ASSERT_TRUE(opened.ok()) << opened.message();
    conn_.emplace(std::move(opened).value());
    ASSERT_TRUE(conn_->execute_batch("CREATE TABLE t (n INTEGER, s TEXT, b BLOB, r REAL)").ok());
  }

  // Uses EXPECT because gtest's ASSERT macros return without a value and so cannot be used in a
  // function that returns a Statement.
  Statement prepare(std::string_view sql) {
    auto stmt = conn_->prepare(sql);
    EXPECT_TRUE(stmt.ok()) << stmt.message();
    return std::move(stmt).value();
  }

  // Takes the text that follows VALUES, parentheses included, so one call can insert several rows.
  // The text is pasted into the SQL as it stands, so quotes must already be valid SQL.
  void insert(std::string_view values) {
    ASSERT_TRUE(conn_->execute_batch("INSERT INTO t VALUES " + std::string(values)).ok());
  }

  // Optional because the connection is only opened in SetUp, after the fixture has been
  // constructed.
  std::optional<Connection> conn_;
};

TEST_F(Rows, ReadsEveryColumnKindAsItsType) {
  insert("(7, 'héllo', x'00ff10', NULL), (-3, '', x'', NULL)");
  // Selects n, s and b twice, to read the same values once as plain types and once as optionals.
  // Column r is NULL in both rows and is read as an empty optional of each kind.
  Statement stmt = prepare("SELECT n, s, b, n, s, b, r, r, r FROM t ORDER BY n DESC");
  auto rows = collect_rows<std::int64_t, std::string, Bytes, OptInt, OptText, OptBlob, OptInt, OptText, OptBlob>(stmt);
  ASSERT_TRUE(rows.ok()) << rows.message();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0], std::make_tuple(std::int64_t{7}, std::string("héllo"), Bytes{0x00, 0xff, 0x10}, OptInt(7),
                                        OptText("héllo"), OptBlob(Bytes{0x00, 0xff, 0x10}), OptInt(), OptText(),
                                        OptBlob()));
  // A zero-length blob is a present, empty value; NULL is none.
  EXPECT_EQ((*rows)[1], std::make_tuple(std::int64_t{-3}, std::string(), Bytes{}, OptInt(-3), OptText(""),
                                        OptBlob(Bytes{}), OptInt(), OptText(), OptBlob()));
}

// The row reader fails exactly as the single-column readers do, naming the class it found.
TEST_F(Rows, AValueOfAnotherClassGivesTheColumnTypeError) {
  insert("(1, 'text', x'01', 2.5)");
  struct Case {
    const char* sql;  // asked for as an integer, a text and a blob
    int column;       // the one that does not fit
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"SELECT s AS v, s, b FROM t", 0, "Invalid column type Text at index: 0, name: v"},
      {"SELECT n, n AS num, b FROM t", 1, "Invalid column type Integer at index: 1, name: num"},
      {"SELECT n, b AS second, b FROM t", 1, "Invalid column type Blob at index: 1, name: second"},
      {"SELECT n, s, r FROM t", 2, "Invalid column type Real at index: 2, name: r"},
      {"SELECT n, s, NULL AS gone FROM t", 2, "Invalid column type Null at index: 2, name: gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Statement stmt = prepare(c.sql);
    ASSERT_TRUE(stmt.step_row().ok());
    // Asks the single-column reader for the misfitting column only, so its text can be compared
    // with the one the whole-row reader gives below.
    const std::string single = c.column == 0   ? stmt.get_int64(0).message()
                               : c.column == 1 ? stmt.get_text(1).message()
                                               : stmt.get_blob(2).message();
    EXPECT_EQ(single, c.expected);
    // The extra parentheses keep the commas between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((stmt.row<std::int64_t, std::string, Bytes>().message()), c.expected);
  }
}

TEST_F(Rows, NullReadsAsNoneOnlyIntoAnOptional) {
  insert("(NULL, NULL, NULL, NULL)");
  Statement stmt = prepare("SELECT n, s, b FROM t");
  ASSERT_TRUE(stmt.step_row().ok());
  auto nulls = stmt.row<OptInt, OptText, OptBlob>();
  ASSERT_TRUE(nulls.ok()) << nulls.message();
  EXPECT_FALSE(std::get<0>(*nulls).has_value());
  EXPECT_FALSE(std::get<1>(*nulls).has_value());
  EXPECT_FALSE(std::get<2>(*nulls).has_value());
  // Fewer types than columns are allowed: this reads column 0 only. Reading does not advance the
  // statement, so the same row serves all these calls.
  EXPECT_EQ(stmt.row<std::int64_t>().message(), "Invalid column type Null at index: 0, name: n");
  EXPECT_EQ((stmt.row<OptInt, std::string>().message()), "Invalid column type Null at index: 1, name: s");
  EXPECT_EQ((stmt.row<OptInt, OptText, Bytes>().message()), "Invalid column type Null at index: 2, name: b");
}

TEST_F(Rows, ReadStopsAtTheFirstColumnThatDoesNotRead) {
  insert("(5, 'x', x'02', NULL)");
  Statement stmt = prepare("SELECT n, b, s FROM t");
  ASSERT_TRUE(stmt.step_row().ok());
  std::int64_t n = 0;
  std::string wrong = "kept";
  std::string s = "untouched";
  // The variables are filled from left to right. Column 0 gives n = 5, column 1 is a blob and
  // fails as text, so that string keeps its old value and column 2 is not read into s.
  EXPECT_EQ(stmt.read(n, wrong, s).message(), "Invalid column type Blob at index: 1, name: b");
  EXPECT_EQ(n, 5);
  EXPECT_EQ(wrong, "kept");
  EXPECT_EQ(s, "untouched");
}

TEST_F(Rows, AnEmptyResultVisitsNothing) {
  Statement stmt = prepare("SELECT n, s FROM t");
  int visits = 0;
  EXPECT_TRUE(for_each_row(stmt, [&](std::int64_t, std::string) { ++visits; }).ok());
  EXPECT_EQ(visits, 0);
  // Puts the statement back to its start so that the next walk runs the query again.
  ASSERT_TRUE(stmt.reset().ok());
  auto rows = collect_rows(stmt, [](std::int64_t n, std::string) { return n; });
  ASSERT_TRUE(rows.ok());
  EXPECT_TRUE(rows->empty());
}

TEST_F(Rows, RowFunctionsTakeTheColumnsByTheirParameterTypes) {
  insert("(1, 'a', x'aa', NULL), (2, 'b', NULL, NULL), (3, 'c', x'', NULL)");
  Statement stmt = prepare("SELECT n, s, b FROM t ORDER BY n");
  std::vector<std::string> seen;
  ASSERT_TRUE(for_each_row(stmt, [&](std::int64_t n, const std::string& s, const OptBlob& b) {
                // Joins number, text and blob size, with a dash for NULL. Row 2 gives "2b-" and
                // row 3, whose blob is empty but present, gives "3c0".
                seen.push_back(std::to_string(n) + s + (b ? std::to_string(b->size()) : "-"));
              }).ok());
  EXPECT_EQ(seen, (std::vector<std::string>{"1a1", "2b-", "3c0"}));

  ASSERT_TRUE(stmt.reset().ok());
  // A row function may also take the statement itself and read columns by index. It returns a
  // Result here, and the collected list holds the unwrapped texts.
  auto texts = collect_rows(stmt, [](const Statement& row) -> Result<std::string> { return row.get_text(1); });
  ASSERT_TRUE(texts.ok()) << texts.message();
  EXPECT_EQ(*texts, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(Rows, AnErrorMidwayEndsTheWalkWithItsText) {
  insert("(1, 'a', NULL, NULL), (2, 'b', NULL, NULL), (3, 'c', NULL, NULL)");

  // A step that fails on the third row (rows come in the order inserted; a sort would compute every
  // value before the first row): the rows before it were visited, the error is returned.
  Statement overflow = prepare("SELECT CASE WHEN n = 3 THEN abs(-9223372036854775807 - 1) ELSE n END FROM t");
  std::vector<std::int64_t> visited;
  // For n = 3 the query takes abs of the smallest 64-bit integer, -9223372036854775808. The
  // positive value does not fit in 64 bits, so SQLite raises an error on that step.
  EXPECT_EQ(for_each_row(overflow, [&](std::int64_t n) { visited.push_back(n); }).message(), "integer overflow");
  EXPECT_EQ(visited, (std::vector<std::int64_t>{1, 2}));
  (void)overflow.reset();  // gives the last step's error again
  EXPECT_EQ(collect_rows<std::int64_t>(overflow).message(), "integer overflow");

  // A column of the wrong class on the second row: the first row only was visited.
  Statement mixed = prepare("SELECT CASE WHEN n = 2 THEN 'two' ELSE n END AS v FROM t ORDER BY n");
  visited.clear();
  EXPECT_EQ(for_each_row(mixed, [&](std::int64_t n) { visited.push_back(n); }).message(),
            "Invalid column type Text at index: 0, name: v");
  EXPECT_EQ(visited, (std::vector<std::int64_t>{1}));

  // The row function's own error stops the walk as well.
  Statement all = prepare("SELECT n FROM t ORDER BY n");
  visited.clear();
  EXPECT_EQ(for_each_row(all,
                         [&](std::int64_t n) -> Status {
                           // Returns before push_back, so row 2 is not recorded and row 3 is not
                           // reached.
                           if (n == 2) return make_error("stop at two");
                           visited.push_back(n);
                           return ok_status();
                         })
                .message(),
            "stop at two");
  EXPECT_EQ(visited, (std::vector<std::int64_t>{1}));
  ASSERT_TRUE(all.reset().ok());
  // Rows 1 and 2 convert to 10 and 20 before row 3 fails, yet the caller gets the error and no
  // partial list.
  auto kept = collect_rows(all, [](std::int64_t n) -> Result<std::int64_t> {
    if (n == 3) return make_error("no three");
    return n * 10;
  });
  EXPECT_EQ(kept.message(), "no three");
}

}  // namespace
}  // namespace grix::db
