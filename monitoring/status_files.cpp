#include "monitoring/status_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/directory.h"
#include "platform/paths.h"

namespace Monitoring {

namespace {

// A failing read is told: entries it did not list stay behind.
void ListFailed(const std::string& path, int error) {
  std::clog << "FAIL read monitoring catalog <" << path << "> with code=" << error << std::endl;
}

void RemoveTree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    std::vector<std::string> names;
    if (const int error = platform::list_directory(path, names)) ListFailed(path, error);
    for (const std::string& name : names) RemoveTree(path + "/" + name);
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

}  // namespace

void ClearFolder(const std::string& folder) {
  std::string real = platform::resolve(folder);
  if (real.size() > 1 && real.back() == '/') real.pop_back();
  std::vector<std::string> names;
  const int error = platform::list_directory(real, names);
  if (error && error != ENOENT) ListFailed(folder, error);
  for (const std::string& name : names) RemoveTree(real + "/" + name);
}

bool MakeCatalog(const std::string& path) {
  if (::mkdir(platform::resolve(path).c_str(), 0755) == 0 || errno == EEXIST) return true;
  std::clog << "FAIL create monitoring catalog <" << path << "> with code=" << errno << std::endl;
  return false;
}

bool WriteStatusFile(const std::string& path, const std::string& content) {
  FILE* file = std::fopen(platform::resolve(path).c_str(), "we");
  if (!file) {
    std::clog << "FAIL create temporary file <" << path << "> with code=" << errno << std::endl;
    return false;
  }
  std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);
  return true;
}

bool MakeLink(const std::string& target, const std::string& path) {
  const std::string real = platform::resolve(path);
  ::unlink(real.c_str());
  // The link points inside the same root, so it is made relative to it.
  const std::string realTarget = platform::resolve(target);
  if (::symlink(realTarget.c_str(), real.c_str()) == 0) return true;
  std::clog << "FAIL create symlink to monitoring catalog <" << path << "> with code=" << errno << std::endl;
  return false;
}

bool SafeComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace Monitoring
