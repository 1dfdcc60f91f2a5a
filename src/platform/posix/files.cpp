/*
 * Replaces whole files by way of a temporary neighbour, and opens, resizes and seeks files through
 * the C library.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"

namespace platform {

bool writeFileAtomic(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    else ok = false;
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  // The data is synced before the rename, which swaps the name in one step: a reader finds the old
  // contents or the complete new ones.
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  std::remove(temp.c_str());
  return false;
}

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool resizeFile(const std::string& path, std::uint64_t size) {
  // A size above INT64_MAX would turn negative as an off_t.
  return size <= static_cast<std::uint64_t>(INT64_MAX) && ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

bool seekFile(std::FILE* file, std::int64_t offset) {
  return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

}  // namespace platform
