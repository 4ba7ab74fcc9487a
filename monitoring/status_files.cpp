#include "monitoring/status_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace Monitoring {

namespace {

void RemoveTree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* dir = ::opendir(path.c_str())) {
      while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        RemoveTree(path + "/" + name);
      }
      ::closedir(dir);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

}  // namespace

void ClearFolder(const std::string& folder) {
  const std::string real = platform::resolve(folder);
  DIR* dir = ::opendir(real.c_str());
  if (!dir) return;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    RemoveTree(real + (real.back() == '/' ? "" : "/") + name);
  }
  ::closedir(dir);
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
