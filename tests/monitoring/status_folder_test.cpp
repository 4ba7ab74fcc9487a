// The daemon's own directory walks on folders of a few hundred entries, some
// of them stamped after January 2038: the start-up clearing of
// /var/monitoring and the scan of /usr/local/etc for configuration archives
// find every entry. On the board's CPU these walks failed part-way when the
// file system's directory positions or time stamps did not fit 32 bits.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "monitoring/board_readers.h"
#include "monitoring/status_files.h"
#include "platform/directory.h"
#include "tests/platform/sandbox.h"

namespace status_folder_test {

namespace fs = std::filesystem;

constexpr int64_t k2040 = 2208988800;  // 2040-01-01T00:00:00Z

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

// Access and modification time of path (not following a link) set to when.
void Stamp(const std::string& path, int64_t when) {
  const timespec times[2] = {{time_t(when), 0}, {time_t(when), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Directory, ListsEveryNameOfALargeFolderOnceAndTellsFailures) {
  const test::Sandbox sandbox({"many"});
  ASSERT_TRUE(sandbox.ready());
  const std::string folder = sandbox.path("/many");
  std::vector<std::string> expected;
  for (int i = 0; i < 400; ++i) {
    expected.push_back("entry-" + std::to_string(i));
    Touch(folder + "/" + expected.back());
    if (i % 3 == 0) Stamp(folder + "/" + expected.back(), k2040 + i);
  }
  fs::create_directory(folder + "/sub");
  expected.push_back("sub");

  struct stat st;
  ASSERT_EQ(::stat((folder + "/entry-3").c_str(), &st), 0) << "a time stamp after 2038 can be read";
  EXPECT_EQ(int64_t(st.st_mtime), k2040 + 3);

  std::vector<std::string> names;
  EXPECT_EQ(platform::list_directory(folder, names), 0);
  EXPECT_EQ(Sorted(names), Sorted(expected)) << "every entry once, without . and ..";

  EXPECT_EQ(platform::list_directory(folder + "/absent", names), ENOENT);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(platform::list_directory(folder + "/entry-1", names), ENOTDIR);
}

TEST(StatusFolder, StartUpClearingRemovesEveryEntryAndKeepsTheFolder) {
  const test::Sandbox sandbox({"var/monitoring", "elsewhere"});
  ASSERT_TRUE(sandbox.ready());
  const std::string folder = sandbox.path("/var/monitoring");
  for (int i = 0; i < 300; ++i) {
    Touch(folder + "/board" + std::to_string(i));
    if (i % 2) Stamp(folder + "/board" + std::to_string(i), k2040);
  }
  // Nested folders as the SNMP values leave them: section/index/name.
  for (int s = 0; s < 20; ++s) {
    const std::string section = folder + "/net" + std::to_string(s);
    fs::create_directories(section + "/2");
    for (int i = 0; i < 10; ++i) Touch(section + "/2/value" + std::to_string(i));
    Stamp(section + "/2", k2040);
    Stamp(section, k2040);
  }
  // The self link of the controller folder: the link goes, its target stays.
  Touch(sandbox.path("/elsewhere/kept"));
  ASSERT_EQ(::symlink(sandbox.path("/elsewhere").c_str(), (folder + "/self").c_str()), 0);
  Stamp(folder + "/self", k2040);

  Monitoring::ClearFolder(Monitoring::kFolder);

  std::vector<std::string> left;
  EXPECT_EQ(platform::list_directory(folder, left), 0) << "the folder itself stays";
  EXPECT_THAT(left, ::testing::IsEmpty());
  EXPECT_TRUE(fs::exists(sandbox.path("/elsewhere/kept")));
}

TEST(ConfigArchives, TheScanFindsEveryArchiveAmongManyEntries) {
  const test::Sandbox sandbox({"usr/local/etc"});
  ASSERT_TRUE(sandbox.ready());
  const std::string folder = sandbox.path("/usr/local/etc/");
  std::set<std::string> expected;
  char name[64];
  for (unsigned i = 0; i < 300; ++i) {
    std::snprintf(name, sizeof name, "config.%08x.%016llx", i, 7ull * i + 1);
    Touch(folder + name);
    if (i % 4 == 0) Stamp(folder + name, k2040 + i);
    expected.insert(Monitoring::ConfigVersionText(*Monitoring::ParseConfigArchiveName(name)));
  }
  for (int i = 0; i < 100; ++i) Touch(folder + "note" + std::to_string(i));
  Touch(folder + "server.conf");
  Touch(folder + "config.2save.tar.bz2");
  // A folder with an archive's name is no archive.
  for (unsigned i = 0; i < 20; ++i) {
    std::snprintf(name, sizeof name, "config.%08x.%016x", 0x1000 + i, i);
    fs::create_directory(folder + name);
  }

  std::vector<Monitoring::ConfigArchive> archives;
  EXPECT_EQ(Monitoring::FindConfigArchives(folder, archives), 0);
  std::set<std::string> found;
  for (const auto& archive : archives) {
    EXPECT_EQ(Monitoring::ParseConfigArchiveName(archive.name), archive.version) << archive.name;
    found.insert(Monitoring::ConfigVersionText(archive.version));
  }
  EXPECT_EQ(archives.size(), 300u);
  EXPECT_EQ(found, expected);

  EXPECT_EQ(Monitoring::FindConfigArchives(sandbox.path("/usr/local/none"), archives), ENOENT);
  EXPECT_TRUE(archives.empty());
}

}  // namespace status_folder_test
