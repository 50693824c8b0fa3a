#include "pcsc_answers_from_input.h"

namespace {

using fake_pcsc::Bytes;

// Failures a PC/SC service gives, for any call.
const LONG kFailures[] = {
    static_cast<LONG>(SCARD_E_NO_SERVICE),     static_cast<LONG>(SCARD_E_NO_SMARTCARD),
    static_cast<LONG>(SCARD_W_REMOVED_CARD),   static_cast<LONG>(SCARD_W_RESET_CARD),
    static_cast<LONG>(SCARD_W_UNPOWERED_CARD), static_cast<LONG>(SCARD_W_UNRESPONSIVE_CARD),
    static_cast<LONG>(SCARD_E_NOT_READY),      static_cast<LONG>(SCARD_E_SHARING_VIOLATION),
    static_cast<LONG>(SCARD_E_READER_UNAVAILABLE), static_cast<LONG>(SCARD_E_PROTO_MISMATCH),
    static_cast<LONG>(SCARD_E_TIMEOUT),        static_cast<LONG>(SCARD_F_COMM_ERROR),
    static_cast<LONG>(SCARD_F_INTERNAL_ERROR), static_cast<LONG>(SCARD_E_INVALID_HANDLE),
    static_cast<LONG>(SCARD_E_NO_READERS_AVAILABLE), static_cast<LONG>(SCARD_E_NOT_TRANSACTED),
};

// Success, mostly; otherwise one of the failures.
LONG outcome(FuzzInput& in) {
  const uint8_t kind = in.byte();
  if (kind < 0xE0) return SCARD_S_SUCCESS;
  return kFailures[kind % (sizeof kFailures / sizeof kFailures[0])];
}

// A reader name: one of a few kinds, or printable bytes from the input.
std::string reader_name(FuzzInput& in) {
  static const char* const kNames[] = {"Contactless Reader PICC 00 00", "Contact Reader 00 00",
                                       "NFC Reader 01 00", "Dual Reader 00 01", "Smart Card Reader 02 00"};
  const uint8_t kind = in.byte();
  if (kind < 0xC0) return kNames[kind % 5];
  std::string name;
  const size_t length = 1 + in.byte() % 40;
  for (size_t i = 0; i < length; ++i) name += static_cast<char>(0x20 + in.byte() % 0x5F);
  return name;
}

// A card's reply to `command`: what a storage card or a CPU card would say, a status word, any
// bytes at all, nothing, or more than a short reply holds.
void reply_to(FuzzInput& in, const Bytes& command, Bytes* reply) {
  static const uint16_t kWords[] = {0x9000, 0x6300, 0x6F00, 0x6A81, 0x6D00, 0x6E00, 0x6282,
                                    0x6700, 0x6C04, 0x6A82, 0x6986, 0x6100, 0x6B00, 0x6985};
  const uint8_t kind = in.byte();
  if (kind < 0xA0) {  // the data the command asks for, then a status word
    size_t expected = command.size() == 5 ? command[4] : 0;
    if (command.size() >= 2 && command[1] == 0xCA) expected = in.byte() & 1 ? 7 : 4;
    if (command.size() >= 2 && command[1] == 0xB1) expected = 4;
    for (size_t i = 0; i < expected; ++i) reply->push_back(in.byte());
  } else if (kind < 0xC0) {
    // only a status word
  } else if (kind < 0xF0) {
    const size_t count = kind < 0xEC ? in.byte() : 255 + in.byte() * 8;
    for (size_t i = 0; i < count; ++i) reply->push_back(in.byte());
    return;
  } else {
    const size_t count = kind % 3;  // a card that died mid-command: nothing, or a byte
    for (size_t i = 0; i < count; ++i) reply->push_back(in.byte());
    return;
  }
  const uint8_t word = in.byte();
  const uint16_t sw = word < 0x80 ? 0x9000 : kWords[word % (sizeof kWords / sizeof kWords[0])];
  reply->push_back(static_cast<uint8_t>(sw >> 8));
  reply->push_back(static_cast<uint8_t>(sw));
}

}  // namespace

LONG PcscAnswersFromInput::result(fake_pcsc::Call, const std::string&) { return outcome(input_); }

// Readers come and go between two listings, as they do.
const std::vector<std::string>& PcscAnswersFromInput::readers() {
  if (readers_.empty() || (input_.byte() & 0x0F) == 0) {
    readers_.clear();
    const int count = input_.byte() % 5;
    for (int i = 0; i < count; ++i) readers_.push_back(reader_name(input_));
  }
  return readers_;
}

DWORD PcscAnswersFromInput::protocol(const std::string&, DWORD preferred) {
  const bool t1 = input_.byte() & 1;
  if ((preferred & SCARD_PROTOCOL_T1) != 0 && (t1 || (preferred & SCARD_PROTOCOL_T0) == 0)) return SCARD_PROTOCOL_T1;
  return SCARD_PROTOCOL_T0;
}

// A storage card's ATR of either size, a CPU card's, or bytes from the input; at most 33.
const Bytes& PcscAnswersFromInput::atr(const std::string&) {
  static const Bytes kStorage = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
                                 0x03, 0x06, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x6A};
  static const Bytes kCpu = {0x3B, 0x8A, 0x80, 0x01, 'S', 'I', 'M', '-', 'C', 'P', 'U', '-', '0', '1', 0x6C};
  const uint8_t kind = input_.byte();
  if (kind < 0x80) {
    atr_ = kStorage;
    if (kind & 1) atr_[14] = 0x02, atr_[19] = 0x69;  // a 4K card's
  } else if (kind < 0xC0) {
    atr_ = kCpu;
  } else {
    atr_.resize(input_.byte() % (MAX_ATR_SIZE + 1));
    for (uint8_t& byte : atr_) byte = input_.byte();
  }
  return atr_;
}

bool PcscAnswersFromInput::card_present(const std::string&, bool) { return input_.byte() & 1; }

LONG PcscAnswersFromInput::transmit(const std::string&, const Bytes& command, bool, Bytes* reply) {
  const LONG result = outcome(input_);
  if (result == SCARD_S_SUCCESS) reply_to(input_, command, reply);
  return result;
}

// A control command's answer, up to 255 bytes, or an attribute of up to 63.
Bytes PcscAnswersFromInput::data(fake_pcsc::Call call) {
  Bytes bytes(call == fake_pcsc::Call::Control ? input_.byte() : input_.byte() % 64);
  for (uint8_t& byte : bytes) byte = input_.byte();
  return bytes;
}
