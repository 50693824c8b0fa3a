// What a reader's antenna and contact slot hold: the cards the reader knows of, each in the field
// or out of it. Memory cards answer in the contactless field, several at once if put there; the
// CPU card sits in the contact slot, one at a time.
//
// Every card in the field hears every command, as the ISO/IEC 14443-3 states have it: a request
// wakes each card that answers it, and their ATQAs arrive on top of each other (ORed); the
// anticollision chooses one card as readers do, bit by bit in the order the UID's bits travel
// (byte 0 first, its low bit first), going on at the first bit where the UIDs differ with the
// cards whose bit is 1; a select then makes that card the selected one and sends the others, which
// hear a UID not their own, back to IDLE. Commands to the selected card reach it, and the other
// cards hear them as commands their state does not accept.
//
// A card taken out of the field loses its state (selection, authentication, transfer register,
// power); its memory stays with it, and it may be put back.
#ifndef QORV_SIMULATOR_FIELD_H
#define QORV_SIMULATOR_FIELD_H

#include <cstdint>
#include <optional>
#include <vector>

#include "card_image.h"
#include "cpu_card.h"
#include "memory_card.h"
#include "status.h"

namespace qorvsim {

// A card the reader knows of: a contactless memory card or a contact CPU card.
struct FieldCard {
  std::optional<MemoryCard> memory;
  std::optional<CpuCard> cpu;
  bool in_field = false;
  CardImageFile image_file;  // a memory card's image as it was loaded, so that it saves in that form
};

class Field {
 public:
  static constexpr int kMostCards = 16;

  // Adds a card, out of the field; its identifier (0, 1, ...), or -1 when the reader knows of
  // kMostCards already.
  int add(FieldCard card);
  void clear() { cards_.clear(); }
  int size() const { return static_cast<int>(cards_.size()); }
  FieldCard* card(int id);
  const FieldCard* card(int id) const;

  // Puts a card into the field, or takes it out (it loses its state). Putting a CPU card in takes
  // nothing out: the caller checks that the slot is free (cpu_card()).
  void put_in(int id);
  void take_out(int id);
  // Every card goes out, or back in, one interface at a time: the memory cards, or the CPU card.
  void take_out_all(bool memory_cards, bool cpu_cards);
  // The field goes off and on again: every card in it loses its state.
  void power_cycle();

  // The CPU card in the slot, if any.
  CpuCard* cpu_card();
  int cpu_card_id() const;
  // The memory card the next command to the selected card reaches: the selected one, or when
  // none is, the first in the field (which refuses the command); -1 when the field holds none.
  int addressed_memory_card() const;
  bool has_memory_card() const { return addressed_memory_card() >= 0; }

  // The memory card commands, heard by every memory card in the field.
  Status request(bool all_cards, uint16_t* atqa);
  Status anticollision(uint32_t* uid);
  Status select(uint32_t uid, uint8_t* sak);
  // A command to the selected card: `command(card)` runs on the card it reaches, then on the
  // others, which refuse it; its status is the reached card's, kNoCard when there is none.
  template <typename Command>
  Status to_selected_card(Command command) {
    const int reached = addressed_memory_card();
    if (reached < 0) return kNoCard;
    const Status status = command(*cards_[static_cast<size_t>(reached)].memory);
    for (size_t i = 0; i < cards_.size(); ++i) {
      if (static_cast<int>(i) != reached && cards_[i].in_field && cards_[i].memory) command(*cards_[i].memory);
    }
    return status;
  }

 private:
  std::vector<FieldCard> cards_;
};

}  // namespace qorvsim

#endif  // QORV_SIMULATOR_FIELD_H
