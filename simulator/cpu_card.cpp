/*
 * Simulates an ISO 7816-4 CPU card whose file tree is a flat vector of files linked by parent
 * identifiers, with the MF first as its own parent. exchange works only after reset has powered
 * the card. respond splits a short APDU into header, data and Le, drops any pending GET RESPONSE
 * data unless the instruction is GET RESPONSE, and dispatches to SELECT, READ BINARY, UPDATE
 * BINARY, GET CHALLENGE or GET RESPONSE. current_df_ and current_ef_ carry the selection from one
 * command to the next, and reset returns them to the MF with no current EF.
 */
#include "cpu_card.h"

#include <algorithm>
#include <cstring>

namespace qorvsim {

namespace {

// The status word is sent high byte first, so 0x6A82 becomes 6A 82.
Bytes status_word(uint16_t sw) { return {static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw)}; }

constexpr uint16_t kSuccess = 0x9000;
constexpr uint16_t kEndOfFile = 0x6282;  // the file ended before Le bytes were read
constexpr uint16_t kWrongLength = 0x6700;
constexpr uint16_t kNoCurrentEf = 0x6986;
constexpr uint16_t kFileNotFound = 0x6A82;
constexpr uint16_t kWrongP1P2 = 0x6A86;
constexpr uint16_t kWrongOffset = 0x6B00;
constexpr uint16_t kWrongLe = 0x6C00;  // low byte: the length available (GET RESPONSE only)
constexpr uint16_t kUnknownInstruction = 0x6D00;
constexpr uint16_t kUnknownClass = 0x6E00;
constexpr uint16_t kBytesAvailable = 0x6100;  // low byte: how many wait for GET RESPONSE
constexpr uint16_t kNotAllowed = 0x6985;

Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }


// T=0 and T=1 offered, the historical bytes, then the check byte.
Bytes answer_to_reset_with(const Bytes& historical) {
  // TS 3B, then T0 with bit 8 set for TD1 and the historical count in its low nibble (hence the
  // 15-byte cap), TD1 80 (T=0, TD2 follows), and TD2 01 (T=1). The check byte XORs everything
  // after TS. With no historical bytes it is 80^80^01 = 01, giving 3B 80 80 01 01.
  Bytes bytes(4 + historical.size());
  bytes[0] = 0x3B;
  bytes[1] = static_cast<uint8_t>(0x80 | historical.size());
  bytes[2] = 0x80;
  bytes[3] = 0x01;
  std::copy(historical.begin(), historical.end(), bytes.begin() + 4);
  uint8_t check = 0;
  for (size_t i = 1; i < bytes.size(); ++i) check ^= bytes[i];
  bytes.push_back(check);
  return bytes;
}

}  // namespace

const Bytes& standard_historical_bytes() {
  // Built once, on the first call, and shared by every caller after that.
  static const Bytes historical = text("SIM-CPU-01");
  return historical;
}

const Bytes& CpuCard::answer_to_reset() {
  static const Bytes atr = answer_to_reset_with(standard_historical_bytes());
  return atr;
}

CpuCard::CpuCard(const Bytes& historical_bytes)
    : files_{{kMasterFile, kMasterFile, true, 0, {}, {}}},
      atr_(answer_to_reset_with(Bytes(historical_bytes.begin(),
                                      historical_bytes.begin() +
                                          static_cast<long>(std::min(historical_bytes.size(), kMaxHistoricalBytes))))),
      current_df_(kMasterFile) {}

// Delegates to the historical-bytes constructor first, so the standard files are added under an MF
// that already exists.
CpuCard::CpuCard() : CpuCard(standard_historical_bytes()) { add_standard_files(); }

void CpuCard::add_standard_files() {
  // The card-holder text is padded with zeros to 64 bytes, and the records EF holds 128 bytes each
  // equal to its index. DF 1000 is added before EF 1001 because add_file requires an existing
  // parent. Results are ignored, so a second call is refused file by file and leaves the card
  // unchanged.
  Bytes holder = text("CARDHOLDER: A. N. EXAMPLE; VALID TO 2030-12");
  holder.resize(64, 0x00);
  Bytes records(128);
  for (size_t i = 0; i < records.size(); ++i) records[i] = static_cast<uint8_t>(i);
  add_file({0x2F00, kMasterFile, false, 30, {}, text("DIR: APP F0 51 53 49 4D 41 50")});
  add_file({0x0001, kMasterFile, false, 1, {}, holder});
  add_file({0x1000, kMasterFile, true, 0, {0xF0, 0x51, 0x53, 0x49, 0x4D, 0x41, 0x50}, {}});
  add_file({0x1001, 0x1000, false, 1, {}, records});
}

bool CpuCard::add_file(const CpuFile& file) {
  // The MF's own identifier is refused, so the card keeps a single MF. Every check runs before
  // push_back, so a refused file leaves files_ unchanged.
  if (file.id == kMasterFile || file.id == 0xFFFF || find(file.id) >= 0) return false;
  const int parent = find(file.parent);
  if (parent < 0 || !files_[static_cast<size_t>(parent)].dedicated) return false;
  if (file.dedicated) {
    if (!file.content.empty() || file.short_id != 0 || file.name.size() > 16) return false;
    // DF names must be unique across the whole card, while an empty name never collides. Short
    // identifiers need only be unique among EFs of the same DF, and 0 never collides.
    for (const File& other : files_) {
      if (!file.name.empty() && other.name == file.name) return false;
    }
  } else {
    if (!file.name.empty() || file.content.size() > kMaxFileSize) return false;
    if (file.short_id > 30) return false;
    for (const File& other : files_) {
      if (file.short_id != 0 && !other.dedicated && other.parent == file.parent &&
          other.short_id == file.short_id) {
        return false;
      }
    }
  }
  files_.push_back(file);
  return true;
}

const Bytes* CpuCard::file_content(uint16_t id) const {
  // The pointer refers into files_, so a later add_file may invalidate it when the vector grows.
  const int found = find(id);
  if (found < 0 || files_[static_cast<size_t>(found)].dedicated) return nullptr;
  return &files_[static_cast<size_t>(found)].content;
}

Bytes CpuCard::reset() {
  // File contents and random_state_ survive a reset. Only the power state, the selection and the
  // pending response data are reset.
  powered_ = true;
  current_df_ = kMasterFile;
  current_ef_ = -1;
  pending_.clear();
  return atr_;
}

int CpuCard::find(uint16_t id) const {
  // Returns the first match; add_file keeps identifiers unique.
  for (size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

uint16_t CpuCard::address_binary(uint8_t p1, uint8_t p2, uint16_t* offset) {
  // For example, P1 01 P2 00 gives offset 256 in the current EF. P1 81 P2 10 makes the EF with
  // short identifier 1 current and gives offset 16. That selection stays even if the read or
  // update that follows fails.
  if ((p1 & 0x80) == 0) {  // a 15-bit offset in the current EF
    *offset = static_cast<uint16_t>(p1 << 8 | p2);
    return 0;
  }
  const uint8_t short_id = p1 & 0x1F;  // bits 7-6 are zero, and 1-30 name an EF
  if ((p1 & 0x60) != 0 || short_id == 0 || short_id == 31) return kWrongP1P2;
  if (!select_by_short_id(short_id)) return kFileNotFound;
  *offset = p2;
  return 0;
}

bool CpuCard::select_by_short_id(uint8_t short_id) {
  // Only EFs directly under the current DF are searched, so the same short identifier in another
  // DF is not reached.
  for (size_t i = 0; i < files_.size(); ++i) {
    if (!files_[i].dedicated && files_[i].parent == current_df_ && files_[i].short_id == short_id) {
      current_ef_ = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

Status CpuCard::exchange(const Bytes& command, Bytes* response) {
  // On an unpowered card, `response` is left untouched.
  if (!powered_) return kCardNotPowered;
  *response = respond(command);
  return kOk;
}

Bytes CpuCard::respond(const Bytes& apdu) {
  // For example, 00 A4 00 00 02 3F 00 has Lc 2 and 7 = 5 + 2 bytes, so it carries no Le. Adding a
  // trailing 00 makes it 8 bytes with Le 256. Extended lengths, which start with Lc 00, are
  // refused as the wrong length.
  if (apdu.size() < 4) return status_word(kWrongLength);
  const uint8_t cla = apdu[0], ins = apdu[1], p1 = apdu[2], p2 = apdu[3];
  if (cla != 0x00) return status_word(kUnknownClass);
  // Short APDUs: header; header Le; header Lc data; header Lc data Le.
  Bytes data;
  size_t expected = 0;
  bool has_le = false;
  if (apdu.size() == 5) {
    has_le = true;
    expected = apdu[4] == 0 ? 256 : apdu[4];
  } else if (apdu.size() > 5) {
    const size_t lc = apdu[4];
    if (lc == 0 || (apdu.size() != 5 + lc && apdu.size() != 6 + lc)) return status_word(kWrongLength);
    data.assign(apdu.begin() + 5, apdu.begin() + 5 + static_cast<long>(lc));
    if (apdu.size() == 6 + lc) {
      has_le = true;
      expected = apdu.back() == 0 ? 256 : apdu.back();
    }
  }
  uint16_t offset = 0;
  // The pending data is dropped before the instruction runs, even if it then fails, so GET
  // RESPONSE only serves the command just before it.
  if (ins != 0xC0) pending_.clear();
  switch (ins) {
    case 0xA4:
      return select(p1, p2, data, has_le, expected);
    case 0xB0:
      if (!data.empty() || !has_le) return status_word(kWrongLength);
      if (const uint16_t sw = address_binary(p1, p2, &offset)) return status_word(sw);
      return read_binary(offset, expected);
    case 0xD6:
      if (data.empty()) return status_word(kWrongLength);
      if (const uint16_t sw = address_binary(p1, p2, &offset)) return status_word(sw);
      return update_binary(offset, data);
    case 0x84:
      if (p1 != 0 || p2 != 0) return status_word(kWrongP1P2);
      if (!data.empty() || !has_le) return status_word(kWrongLength);
      return get_challenge(expected);
    case 0xC0:
      if (p1 != 0 || p2 != 0) return status_word(kWrongP1P2);
      if (!data.empty() || !has_le) return status_word(kWrongLength);
      return get_response(expected);
    default:
      return status_word(kUnknownInstruction);
  }
}

int CpuCard::child(uint16_t parent, uint16_t id) const {
  for (size_t i = 0; i < files_.size(); ++i) {
    // The MF is excluded because it is its own parent. Without this, child(3F00, 3F00) would
    // return the MF as a child of itself.
    if (files_[i].id == id && files_[i].parent == parent && files_[i].id != kMasterFile) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int CpuCard::locate(uint8_t p1, const Bytes& data) const {
  // `parent` is the current DF's parent, which is the MF itself when the MF is current. Failures
  // return a status word negated: all are at least 0x6000, so they never clash with an index.
  const uint16_t parent = files_[static_cast<size_t>(find(current_df_))].parent;
  auto id_at = [&](size_t i) { return static_cast<uint16_t>(data[i] << 8 | data[i + 1]); };
  switch (p1) {
    case 0x00: {  // the MF, or a file identifier unique around the current DF
      if (data.empty()) return find(kMasterFile);
      if (data.size() != 2) return -kWrongLength;
      const uint16_t id = id_at(0);
      if (id == kMasterFile) return find(kMasterFile);
      // The search order is a child of the current DF, then the current DF itself, then its
      // parent, then a sibling under that parent.
      int found = child(current_df_, id);
      if (found < 0 && id == current_df_) found = find(current_df_);
      if (found < 0 && current_df_ != kMasterFile && id == parent) found = find(parent);
      if (found < 0 && current_df_ != kMasterFile) found = child(parent, id);
      return found >= 0 ? found : -kFileNotFound;
    }
    case 0x01:    // a DF in the current DF
    case 0x02: {  // an EF in the current DF
      if (data.size() != 2) return -kWrongLength;
      const int found = child(current_df_, id_at(0));
      if (found < 0 || files_[static_cast<size_t>(found)].dedicated != (p1 == 0x01)) return -kFileNotFound;
      return found;
    }
    case 0x03:  // the parent of the current DF
      if (!data.empty()) return -kWrongLength;
      return current_df_ == kMasterFile ? -kFileNotFound : find(parent);
    case 0x04:  // a DF by its name
      if (data.empty() || data.size() > 16) return -kWrongLength;
      for (size_t i = 0; i < files_.size(); ++i) {
        if (files_[i].dedicated && files_[i].name == data) return static_cast<int>(i);
      }
      return -kFileNotFound;
    case 0x08:    // a path from the MF, without the MF's identifier
    case 0x09: {  // a path from the current DF, without its identifier
      if (data.empty() || data.size() % 2 != 0) return -kWrongLength;
      uint16_t df = p1 == 0x08 ? kMasterFile : current_df_;
      int found = -1;
      // Every step but the last must land on a DF. For example, P1 08 with data 10 00 10 01 goes
      // from the MF to DF 1000 and then to EF 1001, while a path continuing past an EF is not
      // found.
      for (size_t i = 0; i < data.size(); i += 2) {
        if (found >= 0 && !files_[static_cast<size_t>(found)].dedicated) return -kFileNotFound;
        found = child(df, id_at(i));
        if (found < 0) return -kFileNotFound;
        df = files_[static_cast<size_t>(found)].id;
      }
      return found;
    }
    default:
      return -kWrongP1P2;
  }
}

Bytes CpuCard::control_template(uint8_t tag, const File& file) const {
  // Each object gets a one-byte length, and the whole template stays short enough for one too. For
  // example, EF 0001 (64 bytes, short identifier 1) gives 80 02 00 40, 82 01 01, 83 02 00 01, 88
  // 01 08, 8A 01 05: 17 bytes, so the template is 62 11 followed by them.
  Bytes objects;
  auto add = [&objects](uint8_t object, const Bytes& value) {
    objects.push_back(object);
    objects.push_back(static_cast<uint8_t>(value.size()));
    objects.insert(objects.end(), value.begin(), value.end());
  };
  if (!file.dedicated) {
    add(0x80, {static_cast<uint8_t>(file.content.size() >> 8), static_cast<uint8_t>(file.content.size())});
  }
  add(0x82, {static_cast<uint8_t>(file.dedicated ? 0x38 : 0x01)});  // a DF; a transparent working EF
  add(0x83, {static_cast<uint8_t>(file.id >> 8), static_cast<uint8_t>(file.id)});
  if (!file.name.empty()) add(0x84, file.name);
  if (file.short_id != 0) add(0x88, {static_cast<uint8_t>(file.short_id << 3)});
  add(0x8A, {0x05});  // life cycle: operational, activated
  objects.insert(objects.begin(), {tag, static_cast<uint8_t>(objects.size())});
  return objects;
}

Bytes CpuCard::with_response_data(const Bytes& data, size_t expected) {
  // With that 19-byte FCP and an Le of 256, the reply is all 19 bytes plus 9000. With Le 10 it is
  // 10 bytes plus 61 09. With no Le it is 61 13 alone.
  const size_t now = std::min(data.size(), expected);
  Bytes reply(data.begin(), data.begin() + static_cast<long>(now));
  pending_.assign(data.begin() + static_cast<long>(now), data.end());
  const Bytes sw = status_word(pending_.empty() ? kSuccess
                                                : static_cast<uint16_t>(kBytesAvailable | pending_.size()));
  reply.insert(reply.end(), sw.begin(), sw.end());
  return reply;
}

Bytes CpuCard::select(uint8_t p1, uint8_t p2, const Bytes& data, bool has_le, size_t expected) {
  // P2: bits 4-3 the answer (00 FCI, 04 FCP, 0C none), bits 2-1 the first occurrence only.
  const uint8_t answer = p2 & 0x0C;
  // Bits 2-1 must be zero (first occurrence), and bits 4-3 may be 00, 04 or 0C only.
  if ((p2 & 0xF3) != 0 || answer == 0x08) return status_word(kWrongP1P2);
  const int found = locate(p1, data);
  if (found < 0) return status_word(static_cast<uint16_t>(-found));
  const File& file = files_[static_cast<size_t>(found)];
  // Selecting an EF also makes its parent the current DF. The selection takes effect even when P2
  // asks for no answer.
  if (file.dedicated) {
    current_df_ = file.id;
    current_ef_ = -1;
  } else {
    current_df_ = file.parent;
    current_ef_ = found;
  }
  if (answer == 0x0C) return status_word(kSuccess);
  const Bytes reply = control_template(answer == 0x04 ? 0x62 : 0x6F, file);
  // Without an Le the template P2 asks for waits behind 61xx, however the file was named: T=0
  // carries no Le in a case 4 command, so this is how a T=0 card hands it over.
  return with_response_data(reply, has_le ? expected : 0);
}

Bytes CpuCard::read_binary(uint16_t offset, size_t expected) {
  if (current_ef_ < 0) return status_word(kNoCurrentEf);
  const Bytes& content = files_[static_cast<size_t>(current_ef_)].content;
  if (offset >= content.size()) return status_word(kWrongOffset);
  const size_t rest = content.size() - offset;
  // The byte count is capped at kMaxReply - 2 so data plus status word fit in 255 bytes. For a
  // 64-byte EF at offset 60 with Le 256, 4 bytes come back with 6282; with Le 4, they come with
  // 9000. On a 1000-byte EF with Le 256, 253 bytes come back with 9000.
  const size_t taken = std::min({expected, rest, kMaxReply - 2});
  Bytes reply(content.begin() + offset, content.begin() + offset + static_cast<long>(taken));
  const Bytes sw = status_word(taken < expected && taken == rest ? kEndOfFile : kSuccess);
  reply.insert(reply.end(), sw.begin(), sw.end());
  return reply;
}

Bytes CpuCard::update_binary(uint16_t offset, const Bytes& data) {
  if (current_ef_ < 0) return status_word(kNoCurrentEf);
  Bytes& content = files_[static_cast<size_t>(current_ef_)].content;
  // The EF never grows. A write reaching past its end is refused whole and writes nothing, and an
  // offset equal to the size answers 6B00.
  if (offset >= content.size()) return status_word(kWrongOffset);
  if (offset + data.size() > content.size()) return status_word(kWrongLength);
  std::copy(data.begin(), data.end(), content.begin() + offset);
  return status_word(kSuccess);
}

Bytes CpuCard::get_response(size_t expected) {
  if (pending_.empty()) return status_word(kNotAllowed);
  // The pending data is kept when Le is too long. Since Le 00 means 256, a first try often gets
  // 6Cxx: 19 bytes pending answer 6C 13, and a retry with Le 13 returns them with 9000.
  if (expected > pending_.size()) {
    return status_word(static_cast<uint16_t>(kWrongLe | pending_.size()));
  }
  Bytes reply(pending_.begin(), pending_.begin() + static_cast<long>(expected));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(expected));
  const Bytes sw = status_word(pending_.empty() ? kSuccess
                                                : static_cast<uint16_t>(kBytesAvailable | pending_.size()));
  reply.insert(reply.end(), sw.begin(), sw.end());
  return reply;
}

Bytes CpuCard::get_challenge(size_t expected) {
  // This is an xorshift32 generator with shifts 13, 17 and 5, starting from a fixed seed. Each
  // card gives the same sequence and continues it across resets. Each challenge byte is the
  // state's low byte after one step.
  if (expected != 4 && expected != 8) return status_word(kWrongLength);
  Bytes reply;
  for (size_t i = 0; i < expected; ++i) {
    random_state_ ^= random_state_ << 13;
    random_state_ ^= random_state_ >> 17;
    random_state_ ^= random_state_ << 5;
    reply.push_back(static_cast<uint8_t>(random_state_));
  }
  const Bytes sw = status_word(kSuccess);
  reply.insert(reply.end(), sw.begin(), sw.end());
  return reply;
}

}  // namespace qorvsim
