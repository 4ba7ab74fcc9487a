// Asking a program for its first line of output: a program that is not
// there, one that answers, one that prints nothing, and one that never ends.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/child_programs.h"
#include "platform/paths.h"

namespace child_programs_test {

class FirstOutputLine : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kelvad-child-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    platform::set_root(dir_);
    std::filesystem::create_directories(dir_ + "/bin");
  }
  void TearDown() override {
    platform::set_root("/");
    std::filesystem::remove_all(dir_);
  }
  // A shell script at /bin/NAME inside the root.
  void Script(const std::string& name, const std::string& body) {
    const std::string path = dir_ + "/bin/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
  }
  platform::FirstLine Ask(const std::string& name) {
    platform::ChildProgram p;
    p.path = "/bin/" + name;
    p.args = {"--num-of-instances"};
    return platform::first_output_line(p, 31);
  }
  std::string dir_;
};

TEST_F(FirstOutputLine, TheFirstLineUpToItsLimitOrNothingWhenThereIsNoProgram) {
  EXPECT_FALSE(Ask("absent").started);

  Script("answers", "echo \"$1 12\"; echo second");
  platform::FirstLine got = Ask("answers");
  EXPECT_TRUE(got.started);
  EXPECT_EQ(got.line, "--num-of-instances 12");

  Script("long", "printf '%040d\\n' 7");
  got = Ask("long");
  EXPECT_EQ(got.line, std::string(31, '0')) << "at most 31 characters";

  Script("silent", "exit 0");
  got = Ask("silent");
  EXPECT_TRUE(got.started);
  EXPECT_FALSE(got.line.has_value());

  Script("unfinished", "printf 5");
  EXPECT_EQ(Ask("unfinished").line, "5") << "a last line without its newline counts";
}

TEST_F(FirstOutputLine, AProgramThatNeverAnswersIsKilledAndLeavesNoChild) {
  Script("hangs", "exec sleep 600");
  const auto start = std::chrono::steady_clock::now();
  const platform::FirstLine got = Ask("hangs");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(got.started);
  EXPECT_FALSE(got.line.has_value());
  // Bounded by the timeout, with ample room for a loaded machine.
  EXPECT_LT(took, std::chrono::milliseconds(platform::kFirstLineTimeoutMs + 20000));
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "the child was waited for";
}

}  // namespace child_programs_test
