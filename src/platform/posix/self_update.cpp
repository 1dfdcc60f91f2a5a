/*
 * Renames, copies, maps and unpacks files through system calls, the C++ file system library and an
 * external tool. Each operation that can fail answers false, and rename and copy also hand back
 * the system's error text. A mapping from mapFile lasts until unmapFile gives it back.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/platform.h"

namespace platform {

bool renameFile(const std::string& from, const std::string& to, std::string& error) {
  // Replaces an existing target in one step, but fails across file systems, where copyFile still
  // works.
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  error = std::strerror(errno);
  return false;
}

bool copyFile(const std::string& from, const std::string& to, std::string& error) {
  // libstdc++ copies the bytes in the kernel and gives the new file the source's mode.
  std::error_code ec;
  if (std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec)) return true;
  error = ec.message();
  return false;
}

bool mapFile(const std::string& path, MappedFile& out) {
  out = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // mmap refuses a length of zero, so an empty file succeeds with out left as reset above.
  if (ok && st.st_size > 0) {
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ok = p != MAP_FAILED;
    if (ok) out = {static_cast<const unsigned char*>(p), static_cast<std::uint64_t>(st.st_size)};
  }
  ::close(fd);
  // The mapping outlives the closed descriptor.
  return ok;
}

void unmapFile(MappedFile& file) {
  if (file.data) ::munmap(const_cast<unsigned char*>(file.data), static_cast<std::size_t>(file.size));
  file = {};
}

bool unpackArchive(const std::string& archive, const std::string& folder, const std::string& logPath) {
  // bsdtar without -P refuses "..", absolute paths and writes through links.
  return runProcess({"bsdtar", "-xf", archive, "-C", folder}, logPath) == 0;
}

}  // namespace platform
