// The seam's time conversions, module lookup, host windows and tick count: the cases here hold on
// Windows and on Linux alike (suites named Seam...).
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/fixtures/temp_folder_test.h"

namespace {

using zqtest::TempFolderTest;

// --- Which system answers ---------------------------------------------------------------------------

// The build says which backend it has, and the build whose tests run under Wine says so too.
TEST(SeamHost, NamesTheSystemThatAnswers) {
#if defined(ZQ_TESTS_RUN_UNDER_WINE)
  EXPECT_EQ(plat::CurrentHost(), plat::Host::Wine);
#elif defined(_WIN32)
  EXPECT_EQ(plat::CurrentHost(), plat::Host::Windows);
#else
  EXPECT_EQ(plat::CurrentHost(), plat::Host::Posix);
#endif
}

// --- Calendar time to file time --------------------------------------------------------------------

struct CalendarCase {
  const char* name;
  plat::SystemTime time;  // Year, Month, DayOfWeek, Day, Hour, Minute, Second, Milliseconds
  bool valid;
  plat::FileTime want;  // 100 ns units since 1601-01-01, for valid rows
  // Wine (8) accepts this invalid date, which Windows refuses: the row is skipped there.
  bool wineAccepts = false;
};

// The expected values are the published epoch constants (1601 is 0, the Unix epoch is
// 116444736000000000) and days counted in whole Gregorian 400-year cycles of 146097 days.
const CalendarCase kCalendarCases[] = {
    {"FirstDay", {1601, 1, 1, 1, 0, 0, 0, 0}, true, 0},
    {"UnixEpoch", {1970, 1, 4, 1, 0, 0, 0, 0}, true, 116444736000000000u},
    {"DosEpoch", {1980, 1, 2, 1, 0, 0, 0, 0}, true, 119600064000000000u},
    {"LeapDayWithMilliseconds", {2000, 2, 2, 29, 12, 34, 56, 789}, true, 125963012967890000u},
    {"DosLimit", {2107, 12, 6, 31, 23, 59, 58, 0}, true, 159992927980000000u},
    {"Past32BitSeconds", {2038, 1, 2, 19, 3, 14, 8, 0}, true, 137919572480000000u},
    {"DayOfWeekIgnored", {1980, 1, 6, 1, 0, 0, 0, 0}, true, 119600064000000000u},
    {"LastYear", {30827, 12, 0, 31, 23, 59, 59, 999}, true, 9223149887999990000u},
    {"YearBefore1601", {1600, 12, 0, 31, 0, 0, 0, 0}, false, 0},
    {"YearAfter30827", {30828, 1, 0, 1, 0, 0, 0, 0}, false, 0, true},
    {"MonthZero", {1999, 0, 0, 1, 0, 0, 0, 0}, false, 0},
    {"Month13", {1999, 13, 0, 1, 0, 0, 0, 0}, false, 0},
    {"DayZero", {1999, 5, 0, 0, 0, 0, 0, 0}, false, 0},
    {"April31", {1999, 4, 0, 31, 0, 0, 0, 0}, false, 0},
    {"February29InCenturyYear", {1900, 2, 0, 29, 0, 0, 0, 0}, false, 0, true},
    {"February29InCommonYear", {1999, 2, 0, 29, 0, 0, 0, 0}, false, 0, true},
    {"Hour24", {1999, 5, 0, 5, 24, 0, 0, 0}, false, 0},
    {"Minute60", {1999, 5, 0, 5, 0, 60, 0, 0}, false, 0},
    {"Second60", {1999, 5, 0, 5, 0, 0, 60, 0}, false, 0},
    {"Millisecond1000", {1999, 5, 0, 5, 0, 0, 0, 1000}, false, 0},
    {"DosFieldsOutOfRange", {2107, 15, 0, 31, 31, 63, 62, 0}, false, 0},
};

void PrintTo(const CalendarCase& c, std::ostream* os) { *os << c.name; }

class SeamCalendar : public ::testing::TestWithParam<CalendarCase> {};

TEST_P(SeamCalendar, SystemTimeToFileTime) {
  const CalendarCase& c = GetParam();
  if (c.wineAccepts && plat::CurrentHost() == plat::Host::Wine) GTEST_SKIP() << "Wine accepts this date";
  plat::FileTime got = 0xDEADBEEF;
  bool ok = plat::SystemTimeToFileTime(c.time, got);
  ASSERT_EQ(ok, c.valid);
  if (c.valid) {
    EXPECT_EQ(got, c.want);
  }
}

INSTANTIATE_TEST_SUITE_P(Seam, SeamCalendar, ::testing::ValuesIn(kCalendarCases),
                         [](const ::testing::TestParamInfo<CalendarCase>& row) { return std::string(row.param.name); });

// Windows converts local file times with the bias in effect now, whatever the date converted:
// one shift for every date, of whole minutes and at most 14 hours either way.
TEST(SeamLocalTime, OneShiftForEveryDate) {
  plat::FileTime january = 0, july = 0;
  ASSERT_TRUE(plat::SystemTimeToFileTime({2021, 1, 0, 15, 12, 0, 0, 0}, january));
  ASSERT_TRUE(plat::SystemTimeToFileTime({2021, 7, 0, 15, 12, 0, 0, 0}, july));
  plat::FileTime januaryUtc = 0, julyUtc = 0;
  ASSERT_TRUE(plat::LocalFileTimeToFileTime(january, januaryUtc));
  ASSERT_TRUE(plat::LocalFileTimeToFileTime(july, julyUtc));
  const std::int64_t shift = static_cast<std::int64_t>(january) - static_cast<std::int64_t>(januaryUtc);
  EXPECT_EQ(static_cast<std::int64_t>(july) - static_cast<std::int64_t>(julyUtc), shift);
  constexpr std::int64_t minute = 600000000;
  EXPECT_EQ(shift % minute, 0);
  EXPECT_LE(shift < 0 ? -shift : shift, 14 * 60 * minute);
}

// --- File times ------------------------------------------------------------------------------------

class SeamFileTime : public TempFolderTest {};

TEST_F(SeamFileTime, LastWriteTimeRoundTrip) {
  const plat::SystemTime times[] = {
      {1980, 1, 0, 1, 0, 0, 0, 0},     // the earliest MS-DOS time
      {2107, 12, 0, 31, 23, 59, 58, 0},  // the latest MS-DOS time
      {2038, 1, 0, 19, 3, 14, 8, 0},   // beyond 32-bit seconds since 1970
      {1999, 12, 0, 31, 23, 59, 59, 0},
  };
  const std::string path = PathOf("stamped.txt");
  for (const plat::SystemTime& t : times) {
    plat::FileTime want = 0;
    ASSERT_TRUE(plat::SystemTimeToFileTime(t, want));
    plat::FileHandle file = plat::NoFile;
    ASSERT_EQ(plat::FileCreate(path.c_str(), file), 0u);
    std::uint32_t moved = 0;
    ASSERT_EQ(plat::FileWrite(file, "data", 4, moved), 0u);
    EXPECT_TRUE(plat::SetFileTime(file, want));
    // The stamp is made on the open file; closing it after the write must not undo it.
    ASSERT_EQ(plat::FileClose(file), 0u);
    plat::FileTime got = 0;
    ASSERT_TRUE(plat::GetFileLastWriteTime(path.c_str(), got));
    EXPECT_EQ(got, want) << t.Year;
  }
  plat::FileTime none = 0;
  EXPECT_FALSE(plat::GetFileLastWriteTime(PathOf("missing.txt").c_str(), none));
}

// --- Module -----------------------------------------------------------------------------------------

TEST(SeamModule, OwnModuleByNullAndByFileNameInAnyCase) {
  const std::string self = plat::ModuleFileName();
  ASSERT_FALSE(self.empty());
  EXPECT_TRUE(zqtest::FileExists(self)) << self;
  const std::string name = self.substr(self.find_last_of("\\:") + 1);
  plat::ModuleHandle own = plat::GetModuleHandleA(nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(plat::GetModuleHandleA(name.c_str()), own) << name;
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  EXPECT_EQ(plat::GetModuleHandleA(upper.c_str()), own) << upper;
  EXPECT_EQ(plat::GetModuleHandleA("no-such-module-zq.dll"), nullptr);
}

// --- Host windows -----------------------------------------------------------------------------------

// What a host procedure saw, and how it answers.
struct HostLog {
  std::vector<std::uint32_t> messages;
  std::vector<std::uintptr_t> wParams;
  plat::WindowHandle window = nullptr;
  bool abortOnNotification = false;
};

std::intptr_t RecordingProcedure(plat::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam, void* context) {
  auto* log = static_cast<HostLog*>(context);
  if (message != plat::WmCommand) return 0;  // the system's own messages to a real window
  log->messages.push_back(message);
  log->wParams.push_back(wParam);
  log->window = window;
  // A progress notification carries the address of a 16-bit percentage; 0xFFFF asks to abort.
  auto* percent = reinterpret_cast<std::uint16_t*>(lParam);
  if (percent != nullptr && log->abortOnNotification) *percent = 0xFFFF;
  return static_cast<std::intptr_t>(wParam) + 1000;
}

TEST(SeamHostWindow, SendMessageReachesTheProcedureOfThatWindowSynchronously) {
  HostLog first, second;
  second.abortOnNotification = true;
  plat::WindowHandle a = plat::CreateHostWindow(RecordingProcedure, &first);
  plat::WindowHandle b = plat::CreateHostWindow(RecordingProcedure, &second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(a, b);

  std::uint16_t percent = 40;
  EXPECT_EQ(plat::SendMessageA(a, plat::WmCommand, 7, reinterpret_cast<std::intptr_t>(&percent)), 1007);
  EXPECT_EQ(percent, 40) << "the first host leaves the percentage alone";
  EXPECT_EQ(plat::SendMessageA(b, plat::WmCommand, 9, reinterpret_cast<std::intptr_t>(&percent)), 1009);
  EXPECT_EQ(percent, 0xFFFF) << "the second host answers with the abort value";

  EXPECT_EQ(first.wParams, std::vector<std::uintptr_t>{7});
  EXPECT_EQ(first.window, a);
  EXPECT_EQ(second.wParams, std::vector<std::uintptr_t>{9});
  EXPECT_EQ(second.window, b);

  plat::PumpThreadMessages(nullptr);  // nothing queued for these windows: returns at once
  plat::DestroyHostWindow(a);
  EXPECT_EQ(plat::SendMessageA(a, plat::WmCommand, 7, 0), 0) << "a destroyed window answers nothing";
  EXPECT_EQ(first.wParams.size(), 1u);
  EXPECT_EQ(plat::SendMessageA(b, plat::WmCommand, 3, 0), 1003);
  plat::DestroyHostWindow(b);
}

// --- Tick count -------------------------------------------------------------------------------------

// Checks the unit (milliseconds, not seconds or microseconds), with generous bounds.
TEST(SeamTickCount, CountsMilliseconds) {
  const std::uint32_t start = plat::GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const std::uint32_t elapsed = plat::GetTickCount() - start;  // wraps like the system's count
  EXPECT_GE(elapsed, 40u);
  EXPECT_LT(elapsed, 60000u);
}

}  // namespace
