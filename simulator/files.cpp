#include "files.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qorvsim {

namespace {

std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// One read from `fd`: the bytes read, 0 at the end of the file, -1 on failure.
long read_some(int fd, char* into, size_t most) {
#ifdef _WIN32
  return _read(fd, into, static_cast<unsigned>(most));
#else
  ssize_t n;
  do {
    n = ::read(fd, into, most);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
#endif
}

}  // namespace

#ifdef _WIN32

RegularFile::~RegularFile() {
  if (fd_ >= 0) _close(fd_);
}

std::string RegularFile::open(const std::string& path) {
  fd_ = _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd_ < 0) return system_error("cannot open");
  struct _stat64 info {};
  if (_fstat64(fd_, &info) != 0) return system_error("cannot look at it");
  if ((info.st_mode & _S_IFMT) == _S_IFDIR) return "it is a folder";
  if ((info.st_mode & _S_IFMT) != _S_IFREG) return "not a regular file";
  size_ = static_cast<uint64_t>(info.st_size);
  return "";
}

#else

RegularFile::~RegularFile() {
  if (fd_ >= 0) close(fd_);
}

std::string RegularFile::open(const std::string& path) {
  // Non-blocking: a FIFO swapped in for the file is then seen for what it is, not waited on.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return system_error("cannot open");
  struct stat info {};
  if (fstat(fd_, &info) != 0) return system_error("cannot look at it");
  if (S_ISDIR(info.st_mode)) return "it is a folder";
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  size_ = static_cast<uint64_t>(info.st_size);
  return "";
}

#endif  // _WIN32

std::string RegularFile::read(size_t most, std::string* content) {
  content->assign(most, '\0');
  size_t done = 0;
  while (done < most) {
    const long n = read_some(fd_, &(*content)[done], most - done);
    if (n < 0) return system_error("cannot read");
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  content->resize(done);
  return "";
}

}  // namespace qorvsim
