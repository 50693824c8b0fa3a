// Memory-card images on disk: the raw 1024-byte dump (64 blocks in order), or hex text with one
// 16-byte block per line (32 hex digits; blank lines and lines starting with # are skipped).
#ifndef QORV_SIMULATOR_CARD_IMAGE_H
#define QORV_SIMULATOR_CARD_IMAGE_H

#include <string>

#include "memory_card.h"

namespace qorvsim {

enum class ImageFormat { Raw, HexText };

// False when the file cannot be read or is neither form.
bool load_card_image(const std::string& path, CardImage* image, ImageFormat* format);
bool save_card_image(const std::string& path, const CardImage& image, ImageFormat format);

}  // namespace qorvsim

#endif  // QORV_SIMULATOR_CARD_IMAGE_H
