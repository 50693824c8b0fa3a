// The files the simulated reader reads and writes.
//
// Reading: a file is opened once, without waiting (a FIFO put in its place never holds the
// reader), and judged on the open descriptor: only a regular file is read, and only as far as
// the reader needs, whatever its size.
//
// Writing: a file is replaced whole or not at all (a temporary file beside it, written, synced
// and renamed over it), and only on the user's own ground (own_ground.h): a file of another
// user's is not replaced, nor is a read-only one, as the shell's `>` refuses it. The new file
// keeps what its user set: a replaced file its permissions and group (where the user may not
// give that group, the user's own gets no more than everyone), a new one what the umask gives,
// and a symbolic link of the user's stays a link to the file written in its target's folder.
// The temporary file is the user's alone (0600) until it has the replaced file's permissions,
// set on its descriptor, and it is locked while it is written; a temporary file of ours that a
// save killed half-way left behind is removed by the next save to its folder.
#ifndef QORV_SIMULATOR_FILES_H
#define QORV_SIMULATOR_FILES_H

#include <cstdint>
#include <string>

namespace qorvsim {

// A regular file open for reading.
class RegularFile {
 public:
  RegularFile() = default;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  // Empty on success; otherwise why the file cannot be read ("it is a folder", "not a regular
  // file", or the system's reason).
  std::string open(const std::string& path);
  // Its size when it was opened.
  uint64_t size() const { return size_; }
  // Up to `most` bytes from its start. Empty on success; otherwise the system's reason.
  std::string read(size_t most, std::string* content);

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Replaces the file at `path` with `content`, whole or not at all. Empty on success; otherwise
// why not, the file and its folder being left as they were.
std::string replace_file(const std::string& path, const std::string& content);

}  // namespace qorvsim

#endif  // QORV_SIMULATOR_FILES_H
