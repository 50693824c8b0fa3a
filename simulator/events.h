// What a test asked to happen to a reader's cards at a chosen moment: a card put into the field
// or taken out once the program has made a number of calls, or during its next call of a given
// function. A card taken out during a call that writes to it leaves what the test chose: the old
// bytes, the new ones, or a block torn part way; the call gets no answer from the card.
#ifndef QORV_SIMULATOR_EVENTS_H
#define QORV_SIMULATOR_EVENTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "field.h"
#include "status.h"

namespace qorvsim {

enum class Outcome { None, Unwritten, Written, Torn };

struct Event {
  int card = 0;
  bool put_in = false;     // else the card is taken out
  uint64_t at_call = 0;    // with `during` empty: happens once this many calls were made
  std::string during;      // otherwise: at the start of this function's next call
  Outcome outcome = Outcome::None;
  int torn_bytes = 0;      // with Outcome::Torn: how many of the block's bytes are new (1-15)
};

// What a reader call writes to a card, so that a card leaving during it leaves what was chosen.
struct CallWrites {
  enum Kind { Nothing, MemoryBlock, CpuCommand } kind = Nothing;
  int block = 0;  // MemoryBlock: the block the call writes
};

// The reader functions that write to a card, and what they write to.
CallWrites::Kind writes_of(const std::string& function);
// Whether `function` names one of the 33 reader functions ("qo_transfer").
bool is_reader_function(const std::string& function);

class Events {
 public:
  void add(Event event) { waiting_.push_back(std::move(event)); }
  void clear() {
    waiting_.clear();
    calls_ = 0;
  }
  int pending() const { return static_cast<int>(waiting_.size()); }
  uint64_t calls() const { return calls_; }

  // Happens now what waits for no more calls.
  void happen_now(Field& field) { happen_after_calls(field); }

  // Runs a reader call (`call()` returns its status) with the events that wait for it: those for
  // the start of `function`'s next call happen first, except a card taken out during a call that
  // writes to it, which leaves in the middle of it; then the call is counted, and what waited
  // for that many calls happens.
  template <typename Call>
  Status around(Field& field, const std::string& function, const CallWrites& writes, Call call) {
    Status status;
    if (waiting_.empty()) {
      status = call();
    } else {
      int cut = -1;
      happen_during(field, function, writes, &cut);
      status = cut < 0 ? call() : interrupted(field, waiting_cut_, writes, call);
    }
    ++calls_;
    if (!waiting_.empty()) happen_after_calls(field);
    return status;
  }

 private:
  // Happens now what waits for the start of `function`'s call; a card to be taken out during
  // the write the call makes to it is set aside in waiting_cut_ and `*cut` set.
  void happen_during(Field& field, const std::string& function, const CallWrites& writes, int* cut);
  void happen_after_calls(Field& field);
  void happen(Field& field, const Event& event);
  // Whether the event's card is the one the call writes to.
  static bool written_by(const Field& field, const Event& event, const CallWrites& writes);

  template <typename Call>
  Status interrupted(Field& field, const Event& event, const CallWrites& writes, Call call) {
    FieldCard& entry = *field.card(event.card);
    if (writes.kind == CallWrites::MemoryBlock) {
      const Block before = entry.memory->stored_block(writes.block);
      if (call() == kOk) entry.memory->store_block(writes.block, left_behind(event, before,
                                                                   entry.memory->stored_block(writes.block)));
    } else {
      const CpuCard before = *entry.cpu;
      call();
      if (event.outcome != Outcome::Written) *entry.cpu = before;
    }
    field.take_out(event.card);
    return kNoCard;
  }

  // What a block holds after a write of `after` over `before` that the card's leaving cut.
  static Block left_behind(const Event& event, const Block& before, const Block& after);

  std::vector<Event> waiting_;
  Event waiting_cut_;
  uint64_t calls_ = 0;
};

}  // namespace qorvsim

#endif  // QORV_SIMULATOR_EVENTS_H
