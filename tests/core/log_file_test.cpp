// Hourly log files of daemon mode 1. This program moves the daemon's clock
// forward, so it runs alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <vector>
#include <string>

#include "core/diagnostics/log_file_streambuf.h"
#include "core/loop/mux_clock.h"
#include "platform/clock.h"

namespace log_file_test {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Builds the name the buffer should use, dir/YYYY_MM_DD-HH.log, from Mux::gettimeval in local
// time.
std::string HourFile(const std::string& dir) {
  Mux::timeval tv;
  Mux::gettimeval(tv);
  time_t seconds = tv.tv_sec;
  struct tm local;
  localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y_%m_%d-%H", &local);
  return dir + "/" + stamp + ".log";
}

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvd-logfile-XXXXXX";
    // mkdtemp replaces the XXXXXX in tmpl with a unique suffix and creates the directory; dir
    // copies the result.
    dir = ::mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// Every written line must begin with this time-stamp pattern, whose last field has five or six
// digits.
const std::string kPrefix = "[0-9]{2}:[0-9]{2}:[0-9]{5,6}: ";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // A missing final newline shows up as an extra <no newline> element, so ElementsAre fails on it.
  if (!text.empty() && text.back() != '\n') lines.push_back("<no newline>");
  return lines;
}

TEST_F(LogFile, LinesGetOnePrefixEachAndLongLinesContinue) {
  LogFileStreamBuf buffer(dir);
  ASSERT_EQ(buffer.file_name(), HourFile(dir));
  std::ostream out(&buffer);
  out << "a\nb\n" << std::flush;
  // The line is longer than the area the text names, and it must still come out as one line with
  // one prefix.
  out << "a line longer than the sixteen-byte area\n" << std::flush;
  // A flush in the middle of a line writes no second prefix, so half and rest stay one line.
  out << "half" << std::flush << " and rest\nnext\n" << std::flush;
  auto lines = Lines(Slurp(buffer.file_name()));
  EXPECT_THAT(lines, ElementsAre(MatchesRegex(kPrefix + "a"), MatchesRegex(kPrefix + "b"),
                                 MatchesRegex(kPrefix + "a line longer than the sixteen-byte area"),
                                 MatchesRegex(kPrefix + "half and rest"), MatchesRegex(kPrefix + "next")));
  ASSERT_EQ(lines.size(), 5u);
  // With a six-digit last field, the first 12 characters are the whole stamp, and the two lines
  // written before one flush share it.
  EXPECT_EQ(lines[0].substr(0, 12), lines[1].substr(0, 12)) << "one flush, one time stamp";
}

TEST_F(LogFile, AnExistingFileOfTheHourIsTruncated) {
  // The temporary ofstream closes at the end of the statement, so the old content is on disk
  // before the buffer opens the file.
  std::ofstream(HourFile(dir)) << "old content\n";
  LogFileStreamBuf buffer(dir);
  EXPECT_EQ(Slurp(buffer.file_name()), "");
}

TEST_F(LogFile, ANewHourOpensANewFile) {
  LogFileStreamBuf buffer(dir);
  std::ostream out(&buffer);
  out << "first hour\n" << std::flush;
  std::string first = buffer.file_name();
  // Moving the clock forward puts the next flush in a later hour, which makes the buffer switch to
  // the file HourFile now names.
  platform::advance_clock(3600u * 1000u);
  out << "second hour\n" << std::flush;
  ASSERT_NE(buffer.file_name(), first);
  EXPECT_EQ(buffer.file_name(), HourFile(dir));
  EXPECT_THAT(Lines(Slurp(first)), ElementsAre(MatchesRegex(kPrefix + "first hour")));
  EXPECT_THAT(Lines(Slurp(buffer.file_name())), ElementsAre(MatchesRegex(kPrefix + "second hour")));
}

TEST_F(LogFile, AMissingDirectoryLosesTheLinesQuietly) {
  // When the file cannot be opened, file_name stays empty and writes are dropped without setting
  // an error on the stream.
  LogFileStreamBuf buffer(dir + "/absent");
  EXPECT_EQ(buffer.file_name(), "");
  std::ostream out(&buffer);
  out << "nowhere\n" << std::flush;
  EXPECT_TRUE(out.good());
}

}  // namespace log_file_test
