#include "card_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qorvsim {

namespace {

bool is_text(const std::string& content) {
  for (unsigned char c : content) {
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
std::FILE* open_temporary_beside(const std::string& path, std::string* temporary) {
  *temporary = path + ".tmp-" + std::to_string(_getpid());
  return std::fopen(temporary->c_str(), "wb");
}

std::string replace_with(const std::string& path, const std::string& temporary) {
  if (!MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return "cannot rename the temporary file over the image";
  }
  return "";
}
#else
// A new file of a name no one else uses, with the permissions of the file it will replace.
std::FILE* open_temporary_beside(const std::string& path, std::string* temporary) {
  std::string name = path + ".tmp-XXXXXX";
  const int fd = mkstemp(&name[0]);
  if (fd < 0) return nullptr;
  struct stat info {};
  fchmod(fd, stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0644);
  *temporary = name;
  std::FILE* out = fdopen(fd, "wb");
  if (out == nullptr) {
    close(fd);
    std::remove(name.c_str());
  }
  return out;
}

std::string replace_with(const std::string& path, const std::string& temporary) {
  if (std::rename(temporary.c_str(), path.c_str()) != 0) return system_error("rename");
  // The rename itself reaches the disk only with the folder.
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = open(folder.c_str(), O_RDONLY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  return "";
}
#endif

}  // namespace

std::string load_card_image(const std::string& path, CardImageFile* file) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return system_error("cannot open");
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return system_error("cannot open");
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return "cannot read";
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

std::string replace_file(const std::string& path, const std::string& content) {
  std::string temporary;
  std::FILE* out = open_temporary_beside(path, &temporary);
  if (out == nullptr) return system_error("cannot create a temporary file beside it");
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
