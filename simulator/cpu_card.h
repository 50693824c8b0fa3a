// A CPU card with a small ISO 7816-4 file system: SELECT by file identifier, by name and by
// path (from the MF or from the current DF), answering with the FCI, the FCP or nothing as P2
// asks; READ BINARY and UPDATE BINARY (on the current EF, or on an EF named by its short
// identifier); GET CHALLENGE and GET RESPONSE.
//
// A SELECT with an Le answers its template at once. Without one, the template P2 asks for (FCI
// or FCP) waits behind 61xx for GET RESPONSE, by identifier, by path or by name alike, as T=0
// cards hand it over (T=0 carries no Le in a case 4 command); P2 0C answers 9000 alone.
// READ BINARY takes Le 00 as "up to 256" and ends short with 6282 at the end of the file.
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

// A file of a CPU card: a DF (dedicated file), or a transparent EF (elementary file) with its bytes.
struct CpuFile {
  uint16_t id;
  uint16_t parent;  // the DF holding it; the MF is its own parent
  bool dedicated;   // a DF, not an EF
  uint8_t short_id; // an EF's short identifier (1-30) within its DF; 0 for none
  Bytes name;       // a DF's name (application identifier), if any: 1 to 16 bytes
  Bytes content;    // an EF's bytes
};

// The longest EF: READ and UPDATE BINARY reach its bytes with 15-bit offsets.
constexpr size_t kMaxFileSize = 0x7FFF;
constexpr uint16_t kMasterFile = 0x3F00;
constexpr size_t kMaxHistoricalBytes = 15;

// "SIM-CPU-01": the historical bytes of the simulated reader's own card.
const Bytes& standard_historical_bytes();

class CpuCard {
 public:
  // The simulated reader's own card: MF 3F00 holding EF 2F00, EF 0001 (card-holder text) and
  // DF 1000 (named F0 51 53 49 4D 41 50) holding EF 1001; "SIM-CPU-01" in its answer to reset.
  CpuCard();
  // A card with the MF alone, answering reset with these historical bytes (at most 15).
  explicit CpuCard(const Bytes& historical_bytes);
  // Adds the simulated reader's own files (above) to a card with the MF alone.
  void add_standard_files();

  // Adds a file under a DF added before it. False, and the card as it was, when the file breaks
  // a rule of the card: an identifier already used on the card (or 3F00, or FFFF), a parent that is
  // no DF, a short identifier outside 1-30 or already used in the DF, a name too long, a DF name
  // already used, an EF longer than kMaxFileSize, a DF with content or an EF with a name.
  bool add_file(const CpuFile& file);
  // An EF's bytes, or nothing if the card has no EF with this identifier.
  const Bytes* file_content(uint16_t id) const;

  // Powers the card up and returns its answer to reset.
  Bytes reset();
  void power_down() { powered_ = false; }
  bool powered() const { return powered_; }

  // One command APDU in, the response APDU (data, then SW1 SW2) out; needs a powered card.
  Status exchange(const Bytes& command, Bytes* response);

  // The answer to reset of the simulated reader's own card.
  static const Bytes& answer_to_reset();
  const Bytes& atr() const { return atr_; }

 private:
  using File = CpuFile;
  Bytes respond(const Bytes& command);
  Bytes select(uint8_t p1, uint8_t p2, const Bytes& data, bool has_le, size_t expected);
  // Index in files_ of the file a SELECT's P1 and data name; a negative status word if none.
  int locate(uint8_t p1, const Bytes& data) const;
  // Index of the file `id` among the children of DF `parent`, or -1.
  int child(uint16_t parent, uint16_t id) const;
  // The file's control parameters (ISO 7816-4 tags 80-8A), in the template `tag` (FCP or FCI).
  Bytes control_template(uint8_t tag, const File& file) const;
  // `data` for an Le of `expected`: what fits, the rest waiting for GET RESPONSE behind 61xx.
  Bytes with_response_data(const Bytes& data, size_t expected);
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
  Bytes atr_;
  bool powered_ = false;
  uint16_t current_df_;
  int current_ef_ = -1;  // index in files_, -1 for none
  uint32_t random_state_ = 0x2545F491u;
  Bytes pending_;  // response data waiting for GET RESPONSE
};

}  // namespace qorvsim

#endif  // QORV_SIMULATOR_CPU_CARD_H
