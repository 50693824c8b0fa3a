#include "card_image.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace qorvsim {

namespace {

bool parse_hex_text(const std::string& text, CardImage* image) {
  std::istringstream lines(text);
  std::string line;
  size_t block = 0;
  while (std::getline(lines, line)) {
    std::string digits;
    for (char c : line) {
      if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
    }
    if (digits.empty() || digits[0] == '#') continue;
    if (digits.size() != 2 * kBlockSize || block == kBlocks) return false;
    for (size_t i = 0; i < kBlockSize; ++i) {
      unsigned value = 0;
      if (std::sscanf(digits.c_str() + 2 * i, "%2x", &value) != 1 ||
          !std::isxdigit(static_cast<unsigned char>(digits[2 * i])) ||
          !std::isxdigit(static_cast<unsigned char>(digits[2 * i + 1]))) {
        return false;
      }
      (*image)[block * kBlockSize + i] = static_cast<uint8_t>(value);
    }
    ++block;
  }
  return block == kBlocks;
}

}  // namespace

bool load_card_image(const std::string& path, CardImage* image, ImageFormat* format) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (content.size() == image->size()) {
    std::copy(content.begin(), content.end(), image->begin());
    *format = ImageFormat::Raw;
    return true;
  }
  CardImage parsed{};
  if (!parse_hex_text(content, &parsed)) return false;
  *image = parsed;
  *format = ImageFormat::HexText;
  return true;
}

bool save_card_image(const std::string& path, const CardImage& image, ImageFormat format) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  if (format == ImageFormat::Raw) {
    file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  } else {
    for (size_t block = 0; block < kBlocks; ++block) {
      for (size_t i = 0; i < kBlockSize; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", image[block * kBlockSize + i]);
        file << digits;
      }
      file << '\n';
    }
  }
  return static_cast<bool>(file);
}

}  // namespace qorvsim
