#pragma once
// Reading a directory's entry names. The names are read whole before the
// caller acts on them, so removing entries while walking cannot make the
// walk skip any, and a failing read is told apart from the end of the list.

#include <string>
#include <vector>

namespace platform {

// The entry names of the directory at path (a real path, already resolved),
// without "." and "..", in the order the file system gives them. Returns 0,
// or the errno of the failing open or read; names then hold what was read.
int list_directory(const std::string& path, std::vector<std::string>& names);

}  // namespace platform
