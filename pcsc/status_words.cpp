// What the card answered, as a status: the storage-card status words of PC/SC Part 3 (and of
// Amendment 1's error status) by one table, and the card's refusals, which end its session.
#include "session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qorvpcsc {

// The card's answer to a refusal: back to idle (or halt), as the simulated card does.
Status refuse(Session& s, Status status) {
  s.state = s.woken_from_halt ? CardState::Halted : CardState::Idle;
  s.authenticated_sector = -1;
  s.pending.reset();
  return status;
}

namespace {

// The statuses with which the simulated card leaves its session (the others are the reader's
// refusals or failures, which leave the card as it was).
bool ends_session(Status status) {
  switch (status) {
    case kNoCard:
    case kNotSelected:
    case kAuthFailed:
    case kNotAuthenticated:
    case kAccessDenied:
    case kBadValueBlock:
    case kValueOverflow:
      return true;
    default:
      return false;
  }
}

struct WordMeaning {
  uint16_t word;
  uint16_t mask;     // the bits of the word that must match
  uint8_t commands;  // the commands the row is for
  Status status;
};

// The status words of PC/SC Part 3's storage-card commands (and of Amendment 1's error status)
// as the simulated reader's statuses for the same situation. The first row that fits counts; a
// word in no row is 16. The README carries the same table.
constexpr WordMeaning kWordMeanings[] = {
    {0x6300, 0xFFFF, kLoadKey | kAuthenticate, kAuthFailed},  // no information given: the key was refused
    {0x6300, 0xFFFF, kBlocks | kChangeValue, kAccessDenied},  // no information given: the access was refused
    {0x6300, 0xFFFF, kReadValue, kBadValueBlock},             // no information given: no value read
    {0x6300, 0xFFFF, kUid, kNoCard},                          // no information given: no card answered
    {0x6982, 0xFFFF, kAuthenticate, kAuthFailed},             // security status not satisfied
    {0x6982, 0xFFFF, kBlocks | kReadValue | kChangeValue, kNotAuthenticated},  // security status not satisfied
    {0x6983, 0xFFFF, kAuthenticate, kAuthFailed},             // authentication cannot be done
    {0x6984, 0xFFFF, kAuthenticate, kAuthFailed},             // reference key not usable
    {0x6986, 0xFFFF, kAuthenticate, kNotSupported},           // key type not known
    {0x6986, 0xFFFF, kAnyCommand, kNotSelected},              // command not allowed: no card selected
    {0x6988, 0xFFFF, kAuthenticate, kNotSupported},           // key number not valid
    {0x6981, 0xFFFF, kReadValue | kChangeValue, kBadValueBlock},  // command incompatible: not a value block
    {0x6382, 0xFFFF, kLoadKey, kNotSupported},                // card key not supported
    {0x6383, 0xFFFF, kLoadKey, kNotSupported},                // reader key not supported
    {0x6384, 0xFFFF, kLoadKey, kNotSupported},                // plain transmission not supported
    {0x6385, 0xFFFF, kLoadKey, kNotSupported},                // secured transmission not supported
    {0x6386, 0xFFFF, kLoadKey, kNotSupported},                // volatile memory not available
    {0x6387, 0xFFFF, kLoadKey, kNotSupported},                // non-volatile memory not available
    {0x6388, 0xFFFF, kLoadKey, kNotSupported},                // key number not valid
    {0x6389, 0xFFFF, kLoadKey, kNotSupported},                // key length not correct
    {0x6A81, 0xFFFF, kAnyCommand, kNotSupported},             // function not supported
    {0x6D00, 0xFFFF, kAnyCommand, kNotSupported},             // instruction not supported
    {0x6E00, 0xFFFF, kAnyCommand, kNotSupported},             // class not supported
    {0x6A82, 0xFFFF, kAnyCommand, kBadArgument},              // addressed block does not exist
    {0x6B00, 0xFFFF, kAnyCommand, kBadArgument},              // wrong parameter: an address outside the card
    {0x6A80, 0xFFFF, kAnyCommand, kBadArgument},              // incorrect data (an amount out of range)
    {0x6F00, 0xFFFF, kAnyCommand, kNoCard},                   // no precise diagnosis: the card left during it
    {0x6401, 0xFFFF, kAnyCommand, kNoCard},                   // execution error: no response from the card
    {0x6400, 0xFFFF, kAnyCommand, kPcscError},                // execution error: no response from the reader
    {0x6301, 0xFFFF, kAnyCommand, kPcscError},                // stopped by a failure in another data object
    {0x6281, 0xFFFF, kAnyCommand, kPcscError},                // part of the data may be corrupted
    {0x6282, 0xFFFF, kAnyCommand, kPcscError},                // end of data before Le bytes
    {0x6581, 0xFFFF, kAnyCommand, kPcscError},                // memory failure
    {0x6700, 0xFFFF, kAnyCommand, kPcscError},                // wrong length
    {0x6C00, 0xFF00, kAnyCommand, kPcscError},                // wrong Le (the library sends the right one)
};

Status meaning_of(uint16_t word, Command command) {
  for (const WordMeaning& row : kWordMeanings) {
    if ((word & row.mask) == row.word && (row.commands & command) != 0) return row.status;
  }
  return kPcscError;
}

}  // namespace

// The status for a storage-card command's status word other than 9000; a card refusal ends the
// card's session, as it does on the simulated reader.
Status answer(Session& s, const Bytes& command, uint16_t word, Command kind) {
  const char* trace = std::getenv("QORV_PCSC_TRACE");
  if (trace != nullptr && std::strcmp(trace, "1") == 0) {
    std::fprintf(stderr, "qorv-pcsc: FF %02X answered %04X\n", command[1], word);
  }
  const Status status = meaning_of(word, kind);
  return ends_session(status) ? refuse(s, status) : status;
}

// A storage-card pseudo-APDU to the memory card: 9000 is success (with the data before it).
Status storage(Session& s, const Bytes& command, Command kind, Bytes* data) {
  Bytes response;
  const Status status = transmit(s, Card::Memory, command, &response);
  if (status != kOk) return status == kNoCard ? refuse(s, kNoCard) : status;
  const uint16_t word = sw(response);
  if (word != 0x9000) return answer(s, command, word, kind);
  if (data != nullptr) data->assign(response.begin(), response.end() - 2);
  return kOk;
}

// Words with which a reader says it does not take a command's form at all (it then did nothing).
bool form_not_taken(uint16_t word) {
  return word == 0x6A81 || word == 0x6D00 || word == 0x6E00 || word == 0x6B00 || word == 0x6A86 ||
         word == 0x6700;
}

// The card's status word in an error status data object (C0 03 XX SW1 SW2) of `data`, if any.
std::optional<uint16_t> error_status(const Bytes& data) {
  for (size_t i = 0; i + 2 <= data.size(); i += 2 + data[i + 1]) {
    if ((data[i] & 0x1F) == 0x1F || data[i + 1] > 0x7F) break;  // only one-byte tags and lengths here
    if (data[i] == 0xC0 && data[i + 1] == 3 && i + 5 <= data.size()) {
      return static_cast<uint16_t>(data[i + 3] << 8 | data[i + 4]);
    }
  }
  return std::nullopt;
}

}  // namespace qorvpcsc
