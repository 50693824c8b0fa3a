// Ground that is the user's own: the one rule by which the simulated reader judges where it may
// write. A folder is the user's own ground when no other user can change what is in it: it
// belongs to the user or to root, and its group and others may not write to it, unless it has
// the sticky bit (as /tmp), in which case only what belongs to the user or to root in it is
// safe. Every folder on the way to a file must be so, from / down, and every symbolic link on
// the way must belong to the user or to root: another user's link (one in /tmp, say, leading
// to the user's own files) is not followed.
//
// The way is walked once, each folder opened and judged on its descriptor, so that what was
// judged is what is then written in, whatever is renamed meanwhile.
#ifndef QORV_SIMULATOR_OWN_GROUND_H
#define QORV_SIMULATOR_OWN_GROUND_H

#ifndef _WIN32

#include <string>

namespace qorvsim {

// Where a file goes: a folder of the user's own, open (for use with the *at calls), and the
// file's name in it.
class OwnPlace {
 public:
  OwnPlace() = default;
  OwnPlace(const OwnPlace&) = delete;
  OwnPlace& operator=(const OwnPlace&) = delete;
  ~OwnPlace();

  int folder() const { return folder_; }
  const std::string& name() const { return name_; }
  // The folder as a path, for messages.
  const std::string& folder_path() const { return folder_path_; }

 private:
  friend std::string find_own_place(const std::string& path, OwnPlace* place);
  int folder_ = -1;
  std::string name_;
  std::string folder_path_;
};

// Follows `path` (relative to the current folder, or absolute) to the file it names, following
// the symbolic links on the way that are the user's or root's. Empty when every folder on the
// way is the user's own ground, `place` then naming the file (which may not exist yet);
// otherwise which path is at fault, why, and what the user can do about it.
std::string find_own_place(const std::string& path, OwnPlace* place);

// Who `uid` is, for messages: the user's name, or "user <uid>" for a user without one.
std::string user_name(unsigned long uid);

}  // namespace qorvsim

#endif  // _WIN32

#endif  // QORV_SIMULATOR_OWN_GROUND_H
