/*
 * Finds where a save may go by resolving a path to an open folder and a file name. It walks from /
 * one part at a time with openat, so each folder is judged by owner and mode as it is opened. Walk
 * keeps the descriptors of the folders reached, popping one on ".." and restarting at / for an
 * absolute link target. A link is followed, by splicing its target's parts into the queue, only
 * when the effective user or root owns it. find_own_place returns an error message, or an empty
 * one with OwnPlace holding the last folder's descriptor, which its destructor closes.
 */
#include "own_ground.h"

#ifndef _WIN32

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef O_PATH
#define O_PATH O_RDONLY  // Linux's; elsewhere each folder on the way must be readable
#endif

namespace qorvsim {

namespace {

constexpr int kMostLinks = 40;  // as many as the kernel follows

bool trusted_owner(uid_t owner) { return owner == geteuid() || owner == 0; }

std::string joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Empty parts from leading, doubled or trailing slashes are dropped, so "/a//b/" gives a and b.
// The caller restores the meaning of a trailing slash.
std::deque<std::string> parts_of(const std::string& path) {
  std::deque<std::string> parts;
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// Why another user could change what is in the folder `shown`, or empty when none could.
std::string judge_folder(const struct stat& info, const std::string& shown) {
  if (!trusted_owner(info.st_uid)) {
    return shown + " belongs to " + user_name(info.st_uid) +
           ", who could change what is in it: save in a folder of your own";
  }
  // A sticky folder, such as one of mode 1777, passes even when anyone may write it, since others
  // cannot rename or remove files they do not own there.
  if ((info.st_mode & S_ISVTX) != 0) return "";
  if ((info.st_mode & S_IWOTH) != 0) {
    return shown + " may be written by anyone and has no sticky bit, so another user could swap the files in it: " +
           "save in a folder of your own, or set its sticky bit (chmod +t " + shown + ")";
  }
  if ((info.st_mode & S_IWGRP) != 0) {
    return shown + " may be written by its group and has no sticky bit, so another user could swap the files in it: " +
           "save in a folder of your own, or take the group's write away (chmod g-w " + shown + ")";
  }
  return "";
}

// The folders walked so far, from / to the current one, each open and judged.
class Walk {
 public:
  Walk() = default;
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
  ~Walk() {
    for (const Folder& folder : folders_) close(folder.fd);
  }

  std::string enter_root() {
    while (!folders_.empty()) leave_one();
    return opened(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC), "/");
  }
  std::string enter(const std::string& name) {
    // With O_NOFOLLOW and O_DIRECTORY, the open fails if the name has become a link since fstatat
    // looked at it.
    return opened(openat(current_fd(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                  joined(current_path(), name));
  }
  // "..": the parent of the folder reached, which is where a link led, not where it lay.
  void leave() {
    // The root is never left: ".." at / stays at /.
    if (folders_.size() > 1) leave_one();
  }
  int current_fd() const { return folders_.back().fd; }
  const std::string& current_path() const { return folders_.back().path; }
  // Hands the current folder over to the caller, who closes it.
  int release_current() {
    const int fd = folders_.back().fd;
    folders_.pop_back();
    return fd;
  }

 private:
  struct Folder {
    int fd;
    std::string path;
  };

  // Every failure closes the new descriptor, so folders_ holds only folders that were opened and
  // judged.
  std::string opened(int fd, const std::string& path) {
    if (fd < 0) return system_error("cannot open " + path);
    struct stat info {};
    if (fstat(fd, &info) != 0) {
      const std::string error = system_error("cannot look at " + path);
      close(fd);
      return error;
    }
    const std::string error = judge_folder(info, path);
    if (!error.empty()) {
      close(fd);
      return error;
    }
    folders_.push_back({fd, path});
    return "";
  }
  void leave_one() {
    close(folders_.back().fd);
    folders_.pop_back();
  }

  std::vector<Folder> folders_;
};

std::string read_link(int folder, const std::string& name, const struct stat& info, std::string* target) {
  // A link's st_size is the length of its target. One extra byte lets a target that grew since
  // fstatat fill the buffer, and such a read is refused. readlinkat writes no terminating zero,
  // hence the resize.
  target->assign(static_cast<size_t>(info.st_size) + 1, '\0');
  const ssize_t length = readlinkat(folder, name.c_str(), &(*target)[0], target->size());
  if (length < 0 || static_cast<size_t>(length) >= target->size()) return system_error("cannot read the link " + name);
  target->resize(static_cast<size_t>(length));
  return "";
}

}  // namespace

OwnPlace::~OwnPlace() {
  if (folder_ >= 0) close(folder_);
}

std::string user_name(unsigned long uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  // Any failure of the lookup, including a buffer too small, gives the numeric form.
  if (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return "user " + std::to_string(uid);
}

std::string find_own_place(const std::string& path, OwnPlace* place) {
  if (path.empty()) return "no file named";
  std::string absolute = path;
  if (path[0] != '/') {
    char* current = getcwd(nullptr, 0);
    if (current == nullptr) return system_error("cannot tell the current folder");
    absolute = std::string(current) + "/" + path;
    std::free(current);
  }
  std::deque<std::string> parts = parts_of(absolute);
  if (path.back() == '/') parts.push_back(".");  // a path ending in / names a folder
  Walk walk;
  std::string error = walk.enter_root();
  std::string name;
  for (int links = 0; error.empty() && !parts.empty();) {
    const std::string part = parts.front();
    parts.pop_front();
    const bool last = parts.empty();
    if (part == "." || part == "..") {
      // "." or ".." as the last part names a folder, never a file.
      if (last) return "it is a folder";
      if (part == "..") walk.leave();
      continue;
    }
    const std::string shown = joined(walk.current_path(), part);
    struct stat info {};
    if (fstatat(walk.current_fd(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // Only the last part may be missing, which makes it a new file; a missing folder on the way
      // is an error.
      if (errno == ENOENT && last) {
        name = part;  // a new file
        break;
      }
      return system_error("cannot reach " + shown);
    }
    if (S_ISLNK(info.st_mode)) {
      if (!trusted_owner(info.st_uid)) {
        const std::string why = "a link of another user's (" + user_name(info.st_uid) + "), which a save does not follow";
        return last ? "it is " + why + ": save to a file of your own"
                    : shown + " is " + why + ": save in a folder of your own";
      }
      // Links are counted over the whole walk, not per part, so the 41st link refuses the path.
      if (++links > kMostLinks) return "too many levels of symbolic links";
      std::string target;
      error = read_link(walk.current_fd(), part, info, &target);
      if (!error.empty()) return error;
      // An absolute target restarts at /, while a relative one continues from the folder holding
      // the link. A failure of enter_root ends the loop through the loop's condition.
      if (!target.empty() && target[0] == '/') error = walk.enter_root();
      const std::deque<std::string> leads_to = parts_of(target);
      parts.insert(parts.begin(), leads_to.begin(), leads_to.end());
      // When the link was the last part and its target names a folder (empty, or ending in /), the
      // added "." makes the walk report a folder.
      if (last && (leads_to.empty() || target.back() == '/')) parts.push_back(".");
      continue;
    }
    if (last) {
      // The last part is only named, not opened; the folder holding it is the current one.
      name = part;
      break;
    }
    if (!S_ISDIR(info.st_mode)) return shown + " is not a folder";
    error = walk.enter(part);
  }
  if (!error.empty()) return error;
  // A walk that runs out of parts without a break, as for the path "/", leaves the name empty.
  if (name.empty()) return "it is a folder";
  place->folder_path_ = walk.current_path();
  // Once released from the Walk, the descriptor is not closed by the Walk's destructor; place owns
  // it from here.
  place->folder_ = walk.release_current();
  place->name_ = name;
  return "";
}

}  // namespace qorvsim

#endif  // _WIN32
