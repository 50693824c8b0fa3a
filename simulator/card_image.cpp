/*
 * Loads and saves memory-card images as raw bytes or as hex text. load_card_image reads a regular
 * file of at most kMostImageBytes and hands its content to parse_card_image, which chooses the
 * form: content of a card's size is raw unless every line reads as hex text, and any other text is
 * parsed line by line into blocks. Every line read is kept in the CardImageFile, so that
 * card_image_content can write the blocks back in the kept lines' places with the comments between
 * them. save_card_image refuses a raw save whose bytes would load back as hex text.
 */
#include "card_image.h"

#include <cstdio>
#include <sstream>

#include "files.h"

namespace qorvsim {

namespace {

// Tab, CR and LF are the only control bytes allowed, and any byte from 0x7F up makes the content
// not text, so UTF-8 beyond ASCII counts as binary.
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

// A block's line: 16 bytes, each two hex digits or the -- of a byte a partial dump could not
// read, spaces between them allowed.
bool is_block_line(const std::string& line) {
  // Only spaces, tabs and CR are dropped, so a block line must leave exactly 32 characters, two
  // for each of its 16 bytes.
  std::string places;
  for (const char c : line) {
    if (c != ' ' && c != '\t' && c != '\r') places += c;
  }
  if (places.size() != 2 * kBlockSize) return false;
  for (size_t i = 0; i < places.size(); i += 2) {
    // An unknown byte must fill its whole pair: "-0" fails, since hex_value('-') is -1.
    const bool unknown = places[i] == '-' && places[i + 1] == '-';
    if (!unknown && (hex_value(places[i]) < 0 || hex_value(places[i + 1]) < 0)) return false;
  }
  return true;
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
    // Each line, comment or not, is kept before it is checked, so that a save puts it back in the
    // same place.
    file->lines.push_back(line);
    if (is_comment_or_blank(line)) continue;
    std::string digits;
    for (char c : line) {
      if (c == ' ' || c == '\t' || c == '\r') continue;
      // Unlike is_block_line, this refuses a "--" byte, so a partial dump counts as hex text and
      // is then refused here with its line number.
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
  // Only block lines add bytes: a file of 63 block lines gives 1008 bytes, reported as 63 blocks.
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
    // Three chars hold two digits and the terminator; %02X writes uppercase, so a save turns
    // lowercase digits in the file to uppercase.
    std::snprintf(digits, sizeof digits, "%02X", bytes[block * kBlockSize + i]);
    line += digits;
  }
  return line;
}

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
  // Reading one byte past the limit catches a file that grew after its size was taken, instead of
  // cutting it short.
  error = image.read(kMostImageBytes + 1, &content);
  if (!error.empty()) return error;
  if (content.size() > kMostImageBytes) return too_long("more than " + std::to_string(kMostImageBytes));
  return parse_card_image(content, file);
}

bool reads_as_hex_text(const std::string& content) {
  if (!is_text(content)) return false;
  std::istringstream stream(content);
  std::string line;
  while (std::getline(stream, line)) {
    if (!is_comment_or_blank(line) && !is_block_line(line)) return false;
  }
  return true;
}

std::string parse_card_image(const std::string& content, CardImageFile* file) {
  CardImageFile loaded;
  // A card-sized file that reads as hex text goes to the text branch, where its block count falls
  // short of a card and it is refused.
  if (card_type_for_size(content.size()) && !reads_as_hex_text(content)) {
    loaded.bytes.assign(content.begin(), content.end());
    loaded.format = ImageFormat::Raw;
  } else if (is_text(content)) {
    const std::string error = parse_hex_text(content, &loaded);
    if (!error.empty()) return "hex text, " + error;
  } else {
    // Only content that is neither card-sized nor text reaches this branch.
    return "raw image of " + std::to_string(content.size()) + " bytes; a card has 1024 (1K) or 4096 (4K)";
  }
  *file = std::move(loaded);
  return "";
}

std::string save_card_image(const std::string& path, const CardImageFile& file, const CardImage& bytes) {
  const std::string content = card_image_content(file, bytes);
  // The bytes are checked exactly as they would be written, so a raw save always loads back raw.
  if (file.format == ImageFormat::Raw && reads_as_hex_text(content)) {
    return "the card's blocks, saved raw, would read back as hex text with blocks missing (every line"
           " of them a block's hex digits, blank or a # comment); the image is left as it was";
  }
  return replace_file(path, content);
}

std::string card_image_content(const CardImageFile& file, const CardImage& bytes) {
  if (file.format == ImageFormat::Raw) return std::string(bytes.begin(), bytes.end());
  std::string text;
  size_t block = 0;
  const size_t blocks = bytes.size() / kBlockSize;
  for (const std::string& line : file.lines) {
    // Kept comments and blank lines are written as they stand, each kept block line takes the next
    // block in order, and once every block has been written any remaining kept lines are copied
    // unchanged.
    text += is_comment_or_blank(line) || block == blocks ? line : hex_block(bytes, block++);
    text += '\n';
  }
  while (block < blocks) text += hex_block(bytes, block++) + "\n";
  // Text of a raw image's size reads as hex text, but a reader of an earlier version takes any
  // file of that size as raw: a blank line, kept like any other, keeps it text for both.
  if (card_type_for_size(text.size())) text += '\n';
  return text;
}

}  // namespace qorvsim
