#include "card_image.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <sstream>
#include <sys/stat.h>

#include <fcntl.h>

#include "files.h"

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <sys/random.h>
#include <unistd.h>
#endif

namespace qorvsim {

namespace {

bool is_text(const std::string& content) {
  for (const char ch : content) {
    const auto c = static_cast<unsigned char>(ch);
    const bool printable = c >= 0x20 && c < 0x7F;
    if (!printable && c != '\n' && c != '\r' && c != '\t') return false;
  }
  return true;
}

bool is_comment_or_blank(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t\r");
  return first == std::string::npos || line[first] == '#';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string at_line(size_t number, const std::string& what) {
  return "line " + std::to_string(number) + ": " + what;
}

std::string parse_hex_text(const std::string& content, CardImageFile* file) {
  std::istringstream stream(content);
  std::string line;
  size_t number = 0;
  CardImage bytes;
  while (std::getline(stream, line)) {
    ++number;
    file->lines.push_back(line);
    if (is_comment_or_blank(line)) continue;
    std::string digits;
    for (char c : line) {
      if (c == ' ' || c == '\t' || c == '\r') continue;
      if (c == '-') return at_line(number, "-- marks a byte a partial dump could not read; a card has none");
      if (hex_value(c) < 0) return at_line(number, std::string("'") + c + "' is not a hex digit");
      digits += c;
    }
    if (digits.size() != 2 * kBlockSize) {
      return at_line(number, std::to_string(digits.size()) + " hex digits; a block is " +
                                 std::to_string(2 * kBlockSize));
    }
    for (size_t i = 0; i < digits.size(); i += 2) {
      bytes.push_back(static_cast<uint8_t>(hex_value(digits[i]) << 4 | hex_value(digits[i + 1])));
    }
  }
  if (!card_type_for_size(bytes.size())) {
    return std::to_string(bytes.size() / kBlockSize) + " blocks; a card has 64 (1K) or 256 (4K)";
  }
  file->bytes = std::move(bytes);
  file->format = ImageFormat::HexText;
  return "";
}

std::string hex_block(const CardImage& bytes, size_t block) {
  std::string line;
  char digits[3];
  for (size_t i = 0; i < kBlockSize; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", bytes[block * kBlockSize + i]);
    line += digits;
  }
  return line;
}

std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
constexpr char kSeparator = '\\';
#else
constexpr const char* kSeparators = "/";
constexpr char kSeparator = '/';
#endif

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of(kSeparators);
  return slash == std::string::npos ? "." : slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// A name for a file beside the image: short, so that an image of the longest name the file
// system takes can be saved, unpredictable where the system gives random bits, and never the
// same twice in a process, so that two readers saving at once never share one.
std::string temporary_name(const std::string& folder) {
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
  std::snprintf(name, sizeof name, "%c.qorv-%016llx.tmp", kSeparator, bits);
  return folder + name;
}

// Makes `name` only if no file has it.
int create_new(const std::string& name, bool owner_only) {
#ifdef _WIN32
  (void)owner_only;  // a new file takes its folder's access list
  return _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
  return open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, owner_only ? 0600 : 0666);
#endif
}

// A new file beside the image, made as any new file is (what the umask leaves of 0666); one
// that replaces an image (`replaced`) takes its permissions and, where the user may give it, its
// group, and is the user's alone until then: made with the umask's, it could be opened by others
// in between and read through that descriptor once written.
std::FILE* open_temporary_beside(const std::string& path, const struct stat* replaced, std::string* temporary) {
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    *temporary = temporary_name(folder_of(path));
    fd = create_new(*temporary, replaced != nullptr);
    if (fd < 0 && errno != EEXIST) return nullptr;
  }
  if (fd < 0) return nullptr;
#ifdef _WIN32
  std::FILE* out = _fdopen(fd, "wb");
#else
  if (replaced != nullptr) {
    if (fchown(fd, static_cast<uid_t>(-1), replaced->st_gid) != 0) {
      // a group the user is not in: the file keeps the user's
    }
    fchmod(fd, replaced->st_mode & 07777);
  }
  std::FILE* out = fdopen(fd, "wb");
#endif
  if (out == nullptr) {
    const int saved = errno;
    close(fd);
    std::remove(temporary->c_str());
    errno = saved;
  }
  return out;
}

#ifdef _WIN32
std::string replace_with(const std::string& path, const std::string& temporary) {
  if (!MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return "cannot rename the temporary file over the image";
  }
  return "";
}

std::string writable_file(const std::string& path, std::string* file) {
  *file = path;
  return "";
}
#else
// The file a write to `path` replaces or makes: where its symbolic links lead, so that a link
// stays a link and its target is the file written. A link is followed only when it is the user's
// own: in a folder others may write to, another user's link could lead the save to any file of
// the user's (Linux refuses such links in sticky folders for the same reason).
std::string writable_file(const std::string& path, std::string* file) {
  std::string current = path;
  for (int links = 0; links < 40; ++links) {
    struct stat info {};
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      *file = current;
      return "";
    }
    if (info.st_uid != geteuid()) return "it is a link of another user's";
    std::string target(static_cast<size_t>(info.st_size) + 1, '\0');
    const ssize_t length = readlink(current.c_str(), &target[0], target.size());
    if (length < 0 || static_cast<size_t>(length) >= target.size()) return system_error("cannot read the link");
    target.resize(static_cast<size_t>(length));
    current = target[0] == '/' ? target : folder_of(current) + "/" + target;
  }
  return "too many levels of symbolic links";
}

std::string replace_with(const std::string& path, const std::string& temporary) {
  if (std::rename(temporary.c_str(), path.c_str()) != 0) return system_error("rename");
  // The rename itself reaches the disk only with the folder.
  const int fd = open(folder_of(path).c_str(), O_RDONLY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  return "";
}
#endif

}  // namespace

std::string load_card_image(const std::string& path, CardImageFile* file) {
  const auto too_long = [](const std::string& size) {
    return "it holds " + size + " bytes; a card image holds at most " + std::to_string(kMostImageBytes) + " (1 MiB)";
  };
  RegularFile image;
  std::string error = image.open(path);
  if (!error.empty()) return error;
  if (image.size() > kMostImageBytes) return too_long(std::to_string(image.size()));
  std::string content;
  error = image.read(kMostImageBytes + 1, &content);
  if (!error.empty()) return error;
  if (content.size() > kMostImageBytes) return too_long("more than " + std::to_string(kMostImageBytes));
  return parse_card_image(content, file);
}

std::string parse_card_image(const std::string& content, CardImageFile* file) {
  CardImageFile loaded;
  if (card_type_for_size(content.size())) {
    loaded.bytes.assign(content.begin(), content.end());
    loaded.format = ImageFormat::Raw;
  } else if (is_text(content)) {
    const std::string error = parse_hex_text(content, &loaded);
    if (!error.empty()) return "hex text, " + error;
  } else {
    return "raw image of " + std::to_string(content.size()) + " bytes; a card has 1024 (1K) or 4096 (4K)";
  }
  *file = std::move(loaded);
  return "";
}

std::string save_card_image(const std::string& path, const CardImageFile& file, const CardImage& bytes) {
  return replace_file(path, card_image_content(file, bytes));
}

std::string card_image_content(const CardImageFile& file, const CardImage& bytes) {
  if (file.format == ImageFormat::Raw) return std::string(bytes.begin(), bytes.end());
  std::string text;
  size_t block = 0;
  const size_t blocks = bytes.size() / kBlockSize;
  for (const std::string& line : file.lines) {
    text += is_comment_or_blank(line) || block == blocks ? line : hex_block(bytes, block++);
    text += '\n';
  }
  while (block < blocks) text += hex_block(bytes, block++) + "\n";
  // Text of a raw image's size would load back as raw: a blank line, kept like any other, keeps
  // it hex text.
  if (card_type_for_size(text.size())) text += '\n';
  return text;
}

std::string replace_file(const std::string& image_path, const std::string& content) {
  std::string path;
  const std::string unreachable = writable_file(image_path, &path);
  if (!unreachable.empty()) return unreachable;
  struct stat info {};
  const bool replacing = stat(path.c_str(), &info) == 0;
  if (replacing && !S_ISREG(info.st_mode)) {
    return S_ISDIR(info.st_mode) ? "it is a folder" : "not a regular file";
  }
  std::string temporary;
  std::FILE* out = open_temporary_beside(path, replacing ? &info : nullptr, &temporary);
  if (out == nullptr) return system_error("cannot create a file in its folder");
  bool written = std::fwrite(content.data(), 1, content.size(), out) == content.size();
  written = std::fflush(out) == 0 && written;
#ifdef _WIN32
  written = written && _commit(_fileno(out)) == 0;
#else
  written = written && fsync(fileno(out)) == 0;
#endif
  std::string error = written ? "" : system_error("cannot write the temporary file");
  if (std::fclose(out) != 0 && error.empty()) error = system_error("cannot close the temporary file");
  if (error.empty()) error = replace_with(path, temporary);
  if (!error.empty()) std::remove(temporary.c_str());
  return error;
}

}  // namespace qorvsim
