// Reads the input as a card image file, as qo_init reads one, and aborts on any broken rule:
//   - an image that loads saves, and what is saved loads back in the same form with the same
//     blocks, whatever the blocks then hold: the same ones, all printable text, none of it; the
//     one save refused is a raw one whose every line reads as hex text, which would load back
//     as text;
//   - a second save of what was loaded back is the first save, byte for byte;
//   - a raw image saves as its blocks and nothing else;
//   - a refused image says why, and leaves what it was read into as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "card_image.h"

namespace {

using qorvsim::CardImage;
using qorvsim::CardImageFile;
using qorvsim::ImageFormat;

[[noreturn]] void broken(const std::string& rule) {
  std::fprintf(stderr, "card image: %s\n", rule.c_str());
  std::abort();
}

// Blocks the card may come to hold: every byte printable, or every byte's top bit flipped, so
// that a save changes whether the image is text.
CardImage printable(const CardImage& bytes) {
  CardImage out(bytes);
  for (uint8_t& byte : out) byte = static_cast<uint8_t>(0x20 + byte % 0x5F);
  return out;
}

CardImage flipped(const CardImage& bytes) {
  CardImage out(bytes);
  for (uint8_t& byte : out) byte ^= 0x80;
  return out;
}

void saves_and_loads_back(const CardImageFile& file, const CardImage& bytes, const char* which) {
  const std::string saved = qorvsim::card_image_content(file, bytes);
  if (file.format == ImageFormat::Raw && saved != std::string(bytes.begin(), bytes.end())) {
    broken(std::string("a raw save is not the blocks alone: ") + which);
  }
  CardImageFile again;
  const std::string error = qorvsim::parse_card_image(saved, &again);
  if (file.format == ImageFormat::Raw && qorvsim::reads_as_hex_text(saved)) {
    // save_card_image refuses it; loaded, it must not pass for a card.
    if (error.empty()) broken(std::string("a raw save that reads as hex text loads: ") + which);
    return;
  }
  if (!error.empty()) broken(std::string("a save does not load back (") + which + "): " + error);
  if (again.format != file.format) broken(std::string("a save loads back in the other form: ") + which);
  if (again.bytes != bytes) broken(std::string("a save loads back other blocks: ") + which);
  if (qorvsim::card_image_content(again, bytes) != saved) {
    broken(std::string("saving what was loaded back changes the file: ") + which);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  CardImageFile file;
  file.lines.push_back("untouched");
  const std::string error = qorvsim::parse_card_image(content, &file);
  if (!error.empty()) {
    if (file.lines.size() != 1 || !file.bytes.empty()) broken("a refused image changed its reader");
    return 0;
  }
  if (!qorvsim::card_type_for_size(file.bytes.size())) broken("an image of a size no card has loaded");
  saves_and_loads_back(file, file.bytes, "the blocks as loaded");
  saves_and_loads_back(file, printable(file.bytes), "blocks all text");
  saves_and_loads_back(file, flipped(file.bytes), "blocks with their top bits flipped");
  return 0;
}
