// A CPU card with a small ISO 7816-4 file system: SELECT by file identifier and by name,
// READ BINARY and UPDATE BINARY (on the current EF, or on an EF named by its short identifier),
// GET CHALLENGE and GET RESPONSE. As a T=0 card does, it answers
// SELECT by name with 61xx and hands the FCI over through GET RESPONSE.
#ifndef QORV_SIMULATOR_CPU_CARD_H
#define QORV_SIMULATOR_CPU_CARD_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "status.h"

namespace qorvsim {

using Bytes = std::vector<uint8_t>;

// The longest reply a reader delivers: its length travels in one byte.
constexpr size_t kMaxReply = 255;

class CpuCard {
 public:
  CpuCard();

  // Powers the card up and returns its answer to reset.
  Bytes reset();
  void power_down() { powered_ = false; }
  bool powered() const { return powered_; }

  // One command APDU in, the response APDU (data, then SW1 SW2) out; needs a powered card.
  Status exchange(const Bytes& command, Bytes* response);

  static const Bytes& answer_to_reset();

 private:
  struct File {
    uint16_t id;
    uint16_t parent;  // the DF holding it; the MF is its own parent
    bool dedicated;   // a DF, not an EF
    uint8_t short_id; // an EF's short identifier (1-30) within its DF; 0 for none
    Bytes name;       // a DF's name (application identifier), if any
    Bytes content;    // an EF's bytes
  };
  Bytes respond(const Bytes& command);
  Bytes select(uint8_t p1, uint8_t p2, const Bytes& data);
  Bytes read_binary(uint16_t offset, size_t expected);
  Bytes update_binary(uint16_t offset, const Bytes& data);
  Bytes get_challenge(size_t expected);
  Bytes get_response(size_t expected);
  // Index in files_ of the file with this identifier, or -1.
  int find(uint16_t id) const;
  // READ and UPDATE BINARY's P1 P2: P1 bit 8 set names the EF by its short identifier (bits 5-1)
  // and makes it current, P2 being the offset; otherwise they are a 15-bit offset in the current
  // EF. 0 on success, else the status word.
  uint16_t address_binary(uint8_t p1, uint8_t p2, uint16_t* offset);
  // Makes the EF with this short identifier in the current DF the current EF; false if none.
  bool select_by_short_id(uint8_t short_id);

  std::vector<File> files_;
  bool powered_ = false;
  uint16_t current_df_;
  int current_ef_ = -1;  // index in files_, -1 for none
  uint32_t random_state_ = 0x2545F491u;
  Bytes pending_;  // response data waiting for GET RESPONSE
};

}  // namespace qorvsim

#endif  // QORV_SIMULATOR_CPU_CARD_H
