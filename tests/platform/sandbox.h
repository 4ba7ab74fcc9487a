#pragma once
// A temporary root for one test: every fixed path resolves inside it while
// it lives, and it is removed with everything in it afterwards.

#include <stdlib.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

#include "platform/paths.h"

namespace test {

class Sandbox {
 public:
  // folders: made inside the root, e.g. "var/log".
  explicit Sandbox(std::initializer_list<const char*> folders = {}) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kelvad-test-XXXXXX").string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) return;
    dir_ = name.data();
    std::error_code error;
    for (const char* folder : folders)
      if (std::filesystem::create_directories(dir_ + "/" + folder, error), error) break;
    if (error) {
      std::filesystem::remove_all(dir_, error);
      dir_.clear();
      return;
    }
    platform::set_root(dir_);
  }
  ~Sandbox() {
    platform::set_root("/");
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // False when the root could not be made; the test should stop.
  bool ready() const { return !dir_.empty(); }
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& inside) const { return dir_ + inside; }

 private:
  std::string dir_;
};

}  // namespace test
