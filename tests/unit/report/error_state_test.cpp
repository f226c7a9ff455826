/*
 * Tests the exit-code precedence kept by ErrorState, the PercentOf rounding, and the report calls
 * as seen through the fake report binding. Each test starts from testing::Fake().Reset(), which
 * also zeroes ErrorState and g_runState, so a stop request or error count set in one test does not
 * reach the next.
 */
#include "report/error_state.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "report/report.h"
#include "report/run_state.h"
#include "support/fake_report.h"

namespace tev {
namespace {

struct PrecedenceCase {
  int first;
  int second;
  int expected;
};

TEST(ErrorStateTest, PrecedenceRules) {
  // Each case reads as first code, then second code, then the code kept. For example, 1 then 255
  // keeps 1, but 255 then 1 keeps 255, so between these two the first one set stays.
  const PrecedenceCase cases[] = {
      {0, 1, 1},   {3, 1, 3},   {9, 3, 3},   {1, 2, 2},   {9, 2, 9},   {3, 2, 3},
      {1, 255, 1}, {2, 255, 2}, {0, 255, 255}, {255, 1, 255}, {255, 2, 255}, {3, 9, 9},
      {8, 5, 5},   {2, 6, 6},   {0, 2, 2},
  };
  for (const PrecedenceCase& c : cases) {
    ErrorState::Reset();
    ErrorState::SetErrorCode(c.first);
    ErrorState::SetErrorCode(c.second);
    EXPECT_EQ(ErrorState::Code(), c.expected) << c.first << " then " << c.second;
  }
  ErrorState::Reset();
  EXPECT_EQ(ErrorState::Code(), 0);
}

TEST(ReportTest, PercentOf) {
  // The percentage is cut down to a whole number: 1 of 3 gives 33, not 33.3.
  EXPECT_EQ(PercentOf(1, 3), 33);
  // A zero total gives 0 rather than dividing by zero.
  EXPECT_EQ(PercentOf(5, 0), 0);
  // Done past total is held at 100.
  EXPECT_EQ(PercentOf(7, 3), 100);
  EXPECT_EQ(PercentOf(0, 10), 0);
  EXPECT_EQ(PercentOf(10, 10), 100);
  EXPECT_EQ(PercentOf(1000255, 2000000), 50);
  // Sizes past 32 bits count whole, not by their low halves.
  EXPECT_EQ(PercentOf(uint64_t{5} << 32, uint64_t{10} << 32), 50);
  // 2^32 of 2^32 + 100 is just under 100 percent and cuts down to 99.
  EXPECT_EQ(PercentOf(uint64_t{1} << 32, (uint64_t{1} << 32) + 100), 99);
  // Half of UINT64_MAX, rounded down, is a little under half, so the result is 49 even at the top
  // of the range.
  EXPECT_EQ(PercentOf(UINT64_MAX / 2, UINT64_MAX), 49);
}

TEST(ReportTest, ReportErrorKeepsPercentSignsAndStopsAfterStopRequest) {
  testing::Fake().Reset();
  // The argument's % signs are printed as they are, not read as further conversions.
  ReportError(nullptr, "Cannot open %s", "100%s.txt");
  ASSERT_EQ(testing::Fake().ErrorLines().size(), 1u);
  EXPECT_EQ(testing::Fake().ErrorLines()[0], "Cannot open 100%s.txt");
  EXPECT_EQ(g_runState.errorCount, 1);

  g_runState.stopState = StopState::kStopRequested;
  // Once a stop is requested, ReportOpenError adds no line.
  ReportOpenError("x");
  EXPECT_EQ(testing::Fake().ErrorLines().size(), 1u);
  LogErrorLine("Not enough memory");  // the memory message bypasses the stop
  EXPECT_EQ(testing::Fake().ErrorLines().size(), 2u);
  testing::Fake().Reset();
}

TEST(ReportTest, EmptyFormatShowsNothingNullFormatCounts) {
  testing::Fake().Reset();
  LogErrorLine("");
  EXPECT_EQ(g_runState.errorCount, 0);
  // A null text shows nothing but still adds to the error count, while an empty text does neither.
  LogErrorLine(nullptr);
  EXPECT_EQ(g_runState.errorCount, 1);
  EXPECT_TRUE(testing::Fake().log.empty());
  ReportError(nullptr, "");
  EXPECT_TRUE(testing::Fake().log.empty());
  testing::Fake().Reset();
}

TEST(ReportTest, NotifyFileLogsAndAnswersWhetherRunning) {
  testing::Fake().Reset();
  EXPECT_TRUE(NotifyFile("a.txt", false));
  EXPECT_TRUE(NotifyFile("b.txt", true));
  ASSERT_EQ(testing::Fake().log.size(), 2u);
  EXPECT_EQ(testing::Fake().log[0].text, "Extracting a.txt");
  EXPECT_EQ(testing::Fake().log[1].text, "Skipping b.txt");
  // NotifyFile's false answer is how the caller learns a stop was requested.
  g_runState.stopState = StopState::kStopRequested;
  EXPECT_FALSE(NotifyFile("c.txt", false));
  testing::Fake().Reset();
}

// Exit ends the process with its own code even when ErrorState keeps an
// earlier code of higher precedence.
TEST(ReportDeathTest, ExitStatusIsTheGivenCode) {
  testing::Fake().Reset();
  ErrorState::SetErrorCode(ExitCode::kCrcError);
  // EXPECT_EXIT runs each call in a child process that must end with the given status. The
  // kCrcError set in the parent does not change the codes 2, 8 and 255 that these calls exit with.
  EXPECT_EXIT(ReportReadError("archive.tev"), ::testing::ExitedWithCode(2), "");
  EXPECT_EXIT(ReportMemoryError(), ::testing::ExitedWithCode(8), "");
  EXPECT_EXIT(Exit(ExitCode::kUserBreak), ::testing::ExitedWithCode(255), "");
  testing::Fake().Reset();
}

}  // namespace
}  // namespace tev
