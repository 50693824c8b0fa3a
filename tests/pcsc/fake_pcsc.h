// A PC/SC service in the test's own process, in place of pcsc-lite, for the reader library's
// native tests: readers whose answers a test scripts, which record every command and whether it
// came inside a transaction. Time does not pass: a wait for a change returns at once, with the
// change the reader was told to make.
#ifndef FAKE_PCSC_H
#define FAKE_PCSC_H

#include <PCSC/winscard.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fake_pcsc {

using Bytes = std::vector<uint8_t>;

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
  int connects = 0;
  bool in_transaction = false;
  LONG begin_transaction_result = SCARD_S_SUCCESS;
  // Whether the library ever waited for a change of this reader while it held a transaction on
  // it, which would hold every other program off the reader for that long.
  bool waited_in_transaction = false;
};

// Forgets every reader; the next ones are listed in the order they are added.
void reset();
Reader& add_reader(const std::string& name, const Bytes& atr);

// A status word alone, and data followed by a status word.
Answer sw(uint16_t word);
Answer data_and_sw(const Bytes& data, uint16_t word);

}  // namespace fake_pcsc

#endif
