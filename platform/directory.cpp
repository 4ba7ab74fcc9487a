#include "platform/directory.h"

#include <cerrno>
#include <dirent.h>
#include <sys/types.h>

// On the board's 32-bit CPU readdir fails with EOVERFLOW on file systems that
// hand out 64-bit directory positions unless off_t is 64 bits wide; the board
// build defines _FILE_OFFSET_BITS=64 for every file.
static_assert(sizeof(off_t) == 8, "build with -D_FILE_OFFSET_BITS=64");

namespace platform {

int list_directory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return errno;
  int error = 0;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      error = errno;
      break;
    }
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return error;
}

}  // namespace platform
