#include "files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <dirent.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include "own_ground.h"
#endif

namespace qorvsim {

namespace {

std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// One read or write on `fd`: the bytes moved, 0 at the end of a file, -1 on failure.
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

long write_some(int fd, const char* from, size_t most) {
#ifdef _WIN32
  return _write(fd, from, static_cast<unsigned>(most));
#else
  ssize_t n;
  do {
    n = ::write(fd, from, most);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
#endif
}

bool write_all(int fd, const std::string& content) {
  for (size_t done = 0; done < content.size();) {
    const long n = write_some(fd, content.data() + done, content.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

constexpr const char* kTemporaryPrefix = ".qorv-";
constexpr const char* kTemporarySuffix = ".tmp";
constexpr size_t kTemporaryDigits = 16;

// A name for a file beside the one replaced: short, so that a file of the longest name the file
// system takes can be saved, unpredictable where the system gives random bits, and never the
// same twice in a process, so that two readers saving at once never share one.
std::string temporary_name() {
  static std::atomic<unsigned> counter{0};
  unsigned long long bits = static_cast<unsigned long long>(time(nullptr));
#ifdef _WIN32
  bits ^= static_cast<unsigned long long>(_getpid()) << 32 ^ GetTickCount64() << 20;
#else
  if (getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
    bits ^= static_cast<unsigned long long>(getpid()) << 32;
  }
#endif
  bits ^= counter++;
  char name[32];
  std::snprintf(name, sizeof name, "%s%016llx%s", kTemporaryPrefix, bits, kTemporarySuffix);
  return name;
}

#ifdef _WIN32

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "." : slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

#else

// When this process loaded the simulator: a temporary file last written before then belongs to
// no save of this run.
const struct timespec kLoaded = [] {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}();

bool before_this_run(const struct timespec& time) {
  return time.tv_sec < kLoaded.tv_sec || (time.tv_sec == kLoaded.tv_sec && time.tv_nsec < kLoaded.tv_nsec);
}

bool is_temporary_name(const char* name) {
  const size_t prefix = std::strlen(kTemporaryPrefix);
  if (std::strlen(name) != prefix + kTemporaryDigits + std::strlen(kTemporarySuffix)) return false;
  if (std::strncmp(name, kTemporaryPrefix, prefix) != 0) return false;
  for (size_t i = prefix; i < prefix + kTemporaryDigits; ++i) {
    if (std::strchr("0123456789abcdef", name[i]) == nullptr) return false;
  }
  return std::strcmp(name + prefix + kTemporaryDigits, kTemporarySuffix) == 0;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes a temporary file of ours that a save killed half-way left in `folder` (holding a
// card's keys): one of the user's own, last written before this run, that no save holds locked.
void remove_if_left_over(int folder, const char* name) {
  struct stat seen {};
  if (fstatat(folder, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
      seen.st_uid != geteuid() || !before_this_run(seen.st_mtim)) {
    return;
  }
  const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {};
  struct stat still {};
  if (fstat(fd, &opened) == 0 && same_file(opened, seen) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      fstatat(folder, name, &still, AT_SYMLINK_NOFOLLOW) == 0 && same_file(still, seen)) {
    unlinkat(folder, name, 0);
  }
  close(fd);
}

void remove_leftovers(int folder) {
  const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    close(listing);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    if (is_temporary_name(entry->d_name)) remove_if_left_over(folder, entry->d_name);
  }
  closedir(dir);
}

// Why the file `info` describes may not be replaced, or empty when it may.
std::string replaceable(int folder, const std::string& name, const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return "it is a folder";
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (info.st_uid != geteuid()) {
    return "it belongs to " + user_name(info.st_uid) + ", and a save never replaces another user's file: " +
           "save to a file of your own";
  }
  if (faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0) {
    if (errno == EACCES) return "it is read-only: make it writable (chmod u+w) or save to another file";
    return system_error("cannot write it");
  }
  return "";
}

// The rename reaches the disk only with the folder.
void sync_folder(int folder) {
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

#endif  // _WIN32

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

// Windows keeps no POSIX owner to judge: the file is replaced where the user may write.
std::string replace_file(const std::string& path, const std::string& content) {
  struct _stat64 info {};
  const bool replacing = _stat64(path.c_str(), &info) == 0;
  if (replacing && (info.st_mode & _S_IFMT) == _S_IFDIR) return "it is a folder";
  if (replacing && (info.st_mode & _S_IFMT) != _S_IFREG) return "not a regular file";
  if (replacing && (info.st_mode & _S_IWRITE) == 0) return "it is read-only: make it writable or save to another file";
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = folder_of(path) + "\\" + temporary_name();
    // a new file takes its folder's access list
    fd = _open(temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return system_error("cannot create a file in its folder");
  std::string error = write_all(fd, content) && _commit(fd) == 0 ? "" : system_error("cannot write the temporary file");
  if (_close(fd) != 0 && error.empty()) error = system_error("cannot close the temporary file");
  if (error.empty() &&
      !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = "cannot rename the temporary file over it";
  }
  if (!error.empty()) std::remove(temporary.c_str());
  return error;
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

std::string replace_file(const std::string& path, const std::string& content) {
  OwnPlace place;
  std::string error = find_own_place(path, &place);
  if (!error.empty()) return error;
  const int folder = place.folder();
  const char* name = place.name().c_str();
  struct stat replaced {};
  const bool replacing = fstatat(folder, name, &replaced, AT_SYMLINK_NOFOLLOW) == 0;
  if (!replacing && errno != ENOENT) return system_error("cannot look at it");
  if (replacing) error = replaceable(folder, name, replaced);
  if (!error.empty()) return error;

  // A file that replaces another is the user's alone until it has that file's permissions: made
  // with the umask's, it could be opened by others in between and read through that descriptor
  // once written. A new file is made as any new file is.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = temporary_name();
    fd = openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                replacing ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return system_error("cannot create a file in its folder");
  flock(fd, LOCK_EX);  // held until the rename: the file is in use, not left over
  if (!write_all(fd, content) || fsync(fd) != 0) error = system_error("cannot write the temporary file");
  if (error.empty() && replacing) {
    mode_t mode = replaced.st_mode & 07777;
    struct stat made {};
    if (fchown(fd, static_cast<uid_t>(-1), replaced.st_gid) != 0 &&
        (fstat(fd, &made) != 0 || made.st_gid != replaced.st_gid)) {
      // A group the user is not in: the file keeps the user's, which may hold other users and
      // is given no more than everyone, so that what one group had does not pass to another.
      mode &= ~(S_IRWXG & ~((mode & S_IRWXO) << 3));
    }
    if (fchmod(fd, mode) != 0) {
      // a file system without permissions: the file has what it gives
    }
  }
  if (error.empty() && renameat(folder, temporary.c_str(), folder, name) != 0) error = system_error("rename");
  if (!error.empty()) unlinkat(folder, temporary.c_str(), 0);
  close(fd);
  if (!error.empty()) return error;
  sync_folder(folder);
  remove_leftovers(folder);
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
