// The files the simulated reader reads: each opened once, without waiting (a FIFO put in its
// place never holds the reader), and judged on the open descriptor: only a regular file is read,
// and only as far as the reader needs, whatever its size.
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

}  // namespace qorvsim

#endif  // QORV_SIMULATOR_FILES_H
