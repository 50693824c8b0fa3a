#include "cpu_card.h"

#include <algorithm>
#include <cstring>

namespace qorvsim {

namespace {

constexpr uint16_t kMasterFile = 0x3F00;

Bytes status_word(uint16_t sw) { return {static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw)}; }

constexpr uint16_t kSuccess = 0x9000;
constexpr uint16_t kWrongLength = 0x6700;
constexpr uint16_t kNoCurrentEf = 0x6986;
constexpr uint16_t kFileNotFound = 0x6A82;
constexpr uint16_t kWrongP1P2 = 0x6A86;
constexpr uint16_t kWrongOffset = 0x6B00;
constexpr uint16_t kWrongLe = 0x6C00;  // low byte: the length available
constexpr uint16_t kUnknownInstruction = 0x6D00;
constexpr uint16_t kUnknownClass = 0x6E00;
constexpr uint16_t kBytesAvailable = 0x6100;  // low byte: how many wait for GET RESPONSE
constexpr uint16_t kNotAllowed = 0x6985;

Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

}  // namespace

const Bytes& CpuCard::answer_to_reset() {
  // T=0 and T=1 offered, ten historical bytes, then the check byte.
  static const Bytes atr = [] {
    Bytes bytes = {0x3B, 0x8A, 0x80, 0x01};
    const Bytes historical = text("SIM-CPU-01");
    bytes.insert(bytes.end(), historical.begin(), historical.end());
    uint8_t check = 0;
    for (size_t i = 1; i < bytes.size(); ++i) check ^= bytes[i];
    bytes.push_back(check);
    return bytes;
  }();
  return atr;
}

CpuCard::CpuCard() : current_df_(kMasterFile) {
  Bytes holder = text("CARDHOLDER: A. N. EXAMPLE; VALID TO 2030-12");
  holder.resize(64, 0x00);
  Bytes records(128);
  for (size_t i = 0; i < records.size(); ++i) records[i] = static_cast<uint8_t>(i);
  files_ = {
      {kMasterFile, kMasterFile, true, 0, {}, {}},
      {0x2F00, kMasterFile, false, 30, {}, text("DIR: APP F0 51 53 49 4D 41 50")},
      {0x0001, kMasterFile, false, 1, {}, holder},
      {0x1000, kMasterFile, true, 0, {0xF0, 0x51, 0x53, 0x49, 0x4D, 0x41, 0x50}, {}},
      {0x1001, 0x1000, false, 1, {}, records},
  };
}

Bytes CpuCard::reset() {
  powered_ = true;
  current_df_ = kMasterFile;
  current_ef_ = -1;
  return answer_to_reset();
}

int CpuCard::find(uint16_t id) const {
  for (size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

uint16_t CpuCard::address_binary(uint8_t p1, uint8_t p2, uint16_t* offset) {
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
  for (size_t i = 0; i < files_.size(); ++i) {
    if (!files_[i].dedicated && files_[i].parent == current_df_ && files_[i].short_id == short_id) {
      current_ef_ = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

Status CpuCard::exchange(const Bytes& command, Bytes* response) {
  if (!powered_) return kCardNotPowered;
  *response = respond(command);
  return kOk;
}

Bytes CpuCard::respond(const Bytes& apdu) {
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
  if (ins != 0xC0) pending_.clear();
  switch (ins) {
    case 0xA4:
      if (p2 != 0x00 && p2 != 0x0C) return status_word(kWrongP1P2);
      return select(p1, p2, data);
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

Bytes CpuCard::select(uint8_t p1, uint8_t p2, const Bytes& data) {
  int found = -1;
  if (p1 == 0x00) {  // by file identifier, within the current DF (or the MF itself)
    if (data.size() != 2) return status_word(kWrongLength);
    const uint16_t id = static_cast<uint16_t>(data[0] << 8 | data[1]);
    const int index = find(id);
    if (index >= 0) {
      const File& file = files_[static_cast<size_t>(index)];
      if (id == kMasterFile || file.parent == current_df_ ||
          (file.dedicated && file.parent == kMasterFile)) {
        found = index;
      }
    }
  } else if (p1 == 0x04) {  // by DF name
    if (data.empty() || data.size() > 16) return status_word(kWrongLength);
    for (size_t i = 0; i < files_.size(); ++i) {
      if (files_[i].dedicated && files_[i].name == data) found = static_cast<int>(i);
    }
  } else {
    return status_word(kWrongP1P2);
  }
  if (found < 0) return status_word(kFileNotFound);
  const File& file = files_[static_cast<size_t>(found)];
  if (file.dedicated) {
    current_df_ = file.id;
    current_ef_ = -1;
  } else {
    current_ef_ = found;
  }
  if (p1 == 0x04 && p2 == 0x00) {  // the FCI: 6F, then the DF name under tag 84
    pending_ = {0x6F, static_cast<uint8_t>(file.name.size() + 2), 0x84,
                static_cast<uint8_t>(file.name.size())};
    pending_.insert(pending_.end(), file.name.begin(), file.name.end());
    return status_word(static_cast<uint16_t>(kBytesAvailable | pending_.size()));
  }
  return status_word(kSuccess);
}

Bytes CpuCard::read_binary(uint16_t offset, size_t expected) {
  if (current_ef_ < 0) return status_word(kNoCurrentEf);
  const Bytes& content = files_[static_cast<size_t>(current_ef_)].content;
  if (offset >= content.size()) return status_word(kWrongOffset);
  const size_t available = std::min(content.size() - offset, kMaxReply - 2);
  if (expected != available && expected > available) {
    return status_word(static_cast<uint16_t>(kWrongLe | available));
  }
  Bytes reply(content.begin() + offset, content.begin() + offset + static_cast<long>(expected));
  const Bytes sw = status_word(kSuccess);
  reply.insert(reply.end(), sw.begin(), sw.end());
  return reply;
}

Bytes CpuCard::update_binary(uint16_t offset, const Bytes& data) {
  if (current_ef_ < 0) return status_word(kNoCurrentEf);
  Bytes& content = files_[static_cast<size_t>(current_ef_)].content;
  if (offset >= content.size()) return status_word(kWrongOffset);
  if (offset + data.size() > content.size()) return status_word(kWrongLength);
  std::copy(data.begin(), data.end(), content.begin() + offset);
  return status_word(kSuccess);
}

Bytes CpuCard::get_response(size_t expected) {
  if (pending_.empty()) return status_word(kNotAllowed);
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
