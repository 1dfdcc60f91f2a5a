/*
 * Opens or creates a file for changes in place, reads and writes it at given offsets, and forces
 * written data to disk. Both openers hand out a heap object that owns the descriptor until
 * closeUpdateFile frees it. Reads and writes carry their own offset, so no shared file position is
 * involved.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/platform.h"

namespace platform {

struct UpdateFile {
  int fd;
};

UpdateOpen openFileForUpdate(const std::string& path, UpdateFile*& file) {
  file = nullptr;
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  // Only an absent file counts as missing, so a caller can tell it from one it may not open.
  if (fd < 0) return errno == ENOENT ? UpdateOpen::Missing : UpdateOpen::Refused;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return UpdateOpen::Refused;
  }
  file = new UpdateFile{fd};
  return UpdateOpen::Opened;
}

UpdateFile* createFileForUpdate(const std::string& path) {
  // Exclusive: a file that appeared meanwhile is never truncated.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  return fd < 0 ? nullptr : new UpdateFile{fd};
}

// Repeats after short or interrupted reads. A result below size means the file ended or a read
// failed.
std::size_t readFileAt(UpdateFile* file, std::uint64_t offset, void* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(file->fd, static_cast<char*>(data) + done, size - done, static_cast<off_t>(offset + done));
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else break;
  }
  return done;
}

bool writeFileAtDurably(UpdateFile* file, std::uint64_t offset, const void* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(file->fd, static_cast<const char*>(data) + done, size - done, static_cast<off_t>(offset + done));
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else return false;
  }
  // Success is reported only once the data has been flushed to the device.
  return ::fdatasync(file->fd) == 0;
}

void closeUpdateFile(UpdateFile* file) {
  if (!file) return;
  ::close(file->fd);
  delete file;
}

bool readFilePrefix(const std::string& path, std::size_t size, std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Lives on the stack, so it must not go to closeUpdateFile, which deletes its argument.
  UpdateFile f{fd};
  bytes.resize(size);
  // Shrinks to what was read: a 10-byte file with size 64 leaves 10 bytes.
  bytes.resize(readFileAt(&f, 0, bytes.data(), size));
  ::close(fd);
  return true;
}

void createFolders(const std::string& path) {
  std::error_code ignored;
  std::filesystem::create_directories(path, ignored);
}

}  // namespace platform
