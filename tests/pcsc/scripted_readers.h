// Readers whose answers a test scripts, for the PC/SC stand-in (fake_pcsc.h): each records every
// command it received and whether it came inside a transaction. A card is in a reader until the
// test takes it out, or until the library next waits for a change when the test says it leaves.
#ifndef SCRIPTED_READERS_H
#define SCRIPTED_READERS_H

#include <functional>
#include <string>
#include <vector>

#include "fake_pcsc.h"

namespace fake_pcsc {

// What the reader hands back for one command: a PC/SC result and, on success, the bytes.
struct Answer {
  LONG result = SCARD_S_SUCCESS;
  Bytes bytes;
};

struct Command {
  Bytes bytes;
  bool in_transaction;
};

struct Reader {
  std::string name;
  Bytes atr;
  bool card_present = true;
  // The card leaves when the library next waits for a change (as a driver that polls for the
  // card reports its leaving only later).
  bool card_leaves_on_wait = false;
  std::function<Answer(const Bytes&)> answer;
  std::vector<Command> commands;
  LONG begin_transaction_result = SCARD_S_SUCCESS;
};

// Forgets every reader, and everything the stand-in kept; from now on the stand-in answers as the
// readers added next, listed in the order they are added.
void reset();
Reader& add_reader(const std::string& name, const Bytes& atr);

// A status word alone, and data followed by a status word.
Answer sw(uint16_t word);
Answer data_and_sw(const Bytes& data, uint16_t word);

}  // namespace fake_pcsc

#endif
