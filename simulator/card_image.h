// Memory-card images on disk, in either of two forms:
// - raw: every block in order, 1024 bytes for a 1K card or 4096 for a 4K card;
// - hex text: one 16-byte block per line as 32 hex digits (spaces between them allowed), 64 or
//   256 such lines; blank lines and lines starting with # are kept as they are. A partial dump's
//   "--" for a byte it could not read is refused, naming the line: a card has no unknown byte.
// A file of 1024 or 4096 bytes is raw, even all text (a raw image's blocks may hold text),
// unless every line of it reads as hex text: a block's hex digits, blank, or a comment. Then it
// is hex text, and of 1024 bytes one with blocks missing (64 lines of 32 digits are 2048 bytes):
// refused with its count of blocks, as any other text that is short of a card. Any other file of
// printable text is hex text, and one that is not text is a raw image of the wrong size. What is
// saved loads back in the form it was saved in: a hex-text save never comes out at 1024 or 4096
// bytes, and a raw save whose blocks would read as hex text is refused.
// An image is read once, only when it is a regular file of at most 1 MiB (as the tool reads), and
// saved whole or not at all, on the user's own ground only (files.h).
#ifndef QORV_SIMULATOR_CARD_IMAGE_H
#define QORV_SIMULATOR_CARD_IMAGE_H

#include <string>
#include <vector>

#include "memory_card.h"

namespace qorvsim {

// The most an image file may hold: far more than any image, with its comments, needs.
constexpr size_t kMostImageBytes = 1 << 20;

enum class ImageFormat { Raw, HexText };

struct CardImageFile {
  CardImage bytes;
  ImageFormat format = ImageFormat::Raw;
  std::vector<std::string> lines;  // hex text as read, so that a save keeps its comments
};

// Empty on success; otherwise what is wrong with the file, and where.
std::string load_card_image(const std::string& path, CardImageFile* file);
// The same, from the file's content.
std::string parse_card_image(const std::string& content, CardImageFile* file);
// Whether every line of `content` is one hex text may hold (a block's 32 hex digits, -- for a
// byte and spaces allowed; blank; a # comment), whatever its size.
bool reads_as_hex_text(const std::string& content);

// Writes `bytes` in the form (and, for hex text, with the comments) that `file` was read in.
// Empty on success; otherwise why the save failed, the old image being left as it was.
std::string save_card_image(const std::string& path, const CardImageFile& file, const CardImage& bytes);
// What save_card_image writes.
std::string card_image_content(const CardImageFile& file, const CardImage& bytes);

}  // namespace qorvsim

#endif  // QORV_SIMULATOR_CARD_IMAGE_H
