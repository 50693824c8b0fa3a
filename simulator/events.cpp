/*
 * Queues the test's card events and decides which reader calls write to a card. Events wait in
 * waiting_ until Events::around, at the start of each call, runs happen_during for that function's
 * name, and after counting the call, happen_after_calls for events due by count. happen puts cards
 * into the Field or takes them out. written_by picks out a removal that should cut the call's own
 * write instead of running first; that event waits in waiting_cut_, and left_behind gives the
 * bytes such a cut leaves.
 */
#include "events.h"

#include <algorithm>
#include <iterator>

namespace qorvsim {

// Only these five names map to a kind. Any other name, known or not, gives Nothing, so written_by
// refuses it and a removal waiting for that call happens at its start.
CallWrites::Kind writes_of(const std::string& function) {
  if (function == "qo_write" || function == "qo_initval" || function == "qo_transfer") {
    return CallWrites::MemoryBlock;
  }
  if (function == "qo_cpuapdu" || function == "qo_cpuapdusource") return CallWrites::CpuCommand;
  return CallWrites::Nothing;
}

bool is_reader_function(const std::string& function) {
  static const char* const kFunctions[] = {
      "qo_init",       "qo_exit",         "qo_request",    "qo_anticoll",      "qo_select",
      "qo_card",       "qo_halt",         "qo_load_key",   "qo_authentication", "qo_read",
      "qo_write",      "qo_initval",      "qo_readval",    "qo_increment",     "qo_decrement",
      "qo_transfer",   "qo_restore",      "qo_cpureset",   "qo_cpuapdu",       "qo_cpuapdusource",
      "qo_cpudown",    "qo_beep",         "qo_setbright",  "qo_ctl_mode",      "qo_disp_mode",
      "qo_disp_str",   "qo_high_disp",    "qo_gettime",    "qo_gettimehex",    "qo_settime",
      "qo_settimehex", "qo_swr_eeprom",   "qo_srd_eeprom"};
  // A linear search through the 33 names, comparing the std::string with each C string.
  return std::find(std::begin(kFunctions), std::end(kFunctions), function) != std::end(kFunctions);
}

bool Events::written_by(const Field& field, const Event& event, const CallWrites& writes) {
  const FieldCard* entry = field.card(event.card);
  // An unknown card or one already out has nothing to cut, so the event happens normally and its
  // take_out does nothing.
  if (entry == nullptr || !entry->in_field) return false;
  switch (writes.kind) {
    case CallWrites::MemoryBlock:
      // The cut applies only when the call's write reaches this card: the card must be the
      // addressed memory card and the block valid in its layout.
      return entry->memory && field.addressed_memory_card() == event.card &&
             entry->memory->layout().valid_block(writes.block);
    case CallWrites::CpuCommand:
      return entry->cpu.has_value();
    default:
      return false;
  }
}

void Events::happen(Field& field, const Event& event) {
  if (!event.put_in) {
    field.take_out(event.card);
    return;
  }
  const FieldCard* entry = field.card(event.card);
  if (entry == nullptr || entry->in_field) return;
  // One contact slot: the card put in takes the place of the one there.
  if (entry->cpu && field.cpu_card_id() >= 0) field.take_out(field.cpu_card_id());
  field.put_in(event.card);
}

void Events::happen_during(Field& field, const std::string& function, const CallWrites& writes, int* cut) {
  std::vector<Event> still_waiting;
  for (Event& event : waiting_) {
    if (event.during != function) {
      still_waiting.push_back(std::move(event));
    } else if (*cut < 0 && !event.put_in && written_by(field, event, writes)) {
      waiting_cut_ = std::move(event);
      *cut = waiting_cut_.card;
    } else {
      happen(field, event);
    }
  }
  // Events that happened or were cut are left out of the new list, so each runs once.
  waiting_ = std::move(still_waiting);
}

void Events::happen_after_calls(Field& field) {
  std::vector<Event> still_waiting;
  for (Event& event : waiting_) {
    // calls_ already counts the call just made, so at_call 3 happens after the third call, and
    // at_call 0 as soon as happen_now runs.
    if (event.during.empty() && event.at_call <= calls_) {
      happen(field, event);
    } else {
      still_waiting.push_back(std::move(event));
    }
  }
  waiting_ = std::move(still_waiting);
}

Block Events::left_behind(const Event& event, const Block& before, const Block& after) {
  switch (event.outcome) {
    case Outcome::Written:
      return after;
    case Outcome::Torn: {
      Block torn = before;
      // torn_bytes 4 takes bytes 0-3 from after and the rest from before. The clamp makes 0 give
      // before, and anything above kBlockSize gives after.
      const auto count = static_cast<size_t>(std::clamp(event.torn_bytes, 0, kBlockSize));
      std::copy_n(after.begin(), count, torn.begin());
      return torn;
    }
    default:
      // Unwritten and None keep the old bytes.
      return before;
  }
}

}  // namespace qorvsim
