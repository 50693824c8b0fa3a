/*
 * Holds the reader's cards in a vector whose positions are their identifiers, so add only appends
 * and an id stays valid until clear. take_out clears a card's in_field flag and powers it down,
 * while power_cycle powers every card down and leaves in_field alone. request ORs the answers of
 * every memory card in the field. anticollision narrows the READY cards bit by bit to one, and
 * select hands the UID to each card so that only the matching one answers.
 */
#include "field.h"

#include <utility>

namespace qorvsim {

int Field::add(FieldCard card) {
  if (size() >= kMostCards) return -1;
  // A card always starts out of the field, whatever in_field the caller passed.
  card.in_field = false;
  cards_.push_back(std::move(card));
  return size() - 1;
}

FieldCard* Field::card(int id) {
  // A negative or past-the-end id gives null, which callers check.
  return id >= 0 && id < size() ? &cards_[static_cast<size_t>(id)] : nullptr;
}

const FieldCard* Field::card(int id) const {
  return id >= 0 && id < size() ? &cards_[static_cast<size_t>(id)] : nullptr;
}

void Field::put_in(int id) {
  FieldCard* entry = card(id);
  if (entry != nullptr) entry->in_field = true;
}

void Field::take_out(int id) {
  FieldCard* entry = card(id);
  // A card already out is not powered off a second time.
  if (entry == nullptr || !entry->in_field) return;
  entry->in_field = false;
  if (entry->memory) entry->memory->power_off();
  if (entry->cpu) entry->cpu->power_down();
}

void Field::take_out_all(bool memory_cards, bool cpu_cards) {
  for (int id = 0; id < size(); ++id) {
    const FieldCard& entry = cards_[static_cast<size_t>(id)];
    // take_out skips cards already out, so each card goes out at most once.
    if ((entry.memory && memory_cards) || (entry.cpu && cpu_cards)) take_out(id);
  }
}

void Field::power_cycle() {
  // Every known card is powered down, including those out of the field.
  for (FieldCard& entry : cards_) {
    if (entry.memory) entry.memory->power_off();
    if (entry.cpu) entry.cpu->power_down();
  }
}

CpuCard* Field::cpu_card() {
  const int id = cpu_card_id();
  return id < 0 ? nullptr : &*cards_[static_cast<size_t>(id)].cpu;
}

int Field::cpu_card_id() const {
  for (size_t i = 0; i < cards_.size(); ++i) {
    // The first CPU card in the field; Events::happen takes the old one out before another goes
    // in.
    if (cards_[i].in_field && cards_[i].cpu) return static_cast<int>(i);
  }
  return -1;
}

int Field::addressed_memory_card() const {
  int first = -1;
  for (size_t i = 0; i < cards_.size(); ++i) {
    if (!cards_[i].in_field || !cards_[i].memory) continue;
    const CardState state = cards_[i].memory->state();
    // A selected card wins over any earlier card in the field; otherwise the first memory card in
    // the field is addressed.
    if (state == CardState::Active || state == CardState::Authenticated) return static_cast<int>(i);
    if (first < 0) first = static_cast<int>(i);
  }
  return first;
}

Status Field::request(bool all_cards, uint16_t* atqa) {
  bool answered = false;
  uint16_t combined = 0;
  for (FieldCard& entry : cards_) {
    if (!entry.in_field || !entry.memory) continue;
    uint16_t one = 0;
    if (entry.memory->request(all_cards, &one) == kOk) {
      answered = true;
      // Cards that refuse add nothing: answers 0x0004 and 0x0002 combine to 0x0006.
      combined = static_cast<uint16_t>(combined | one);
    }
  }
  // *atqa is left untouched when no card answered.
  if (!answered) return kNoCard;
  *atqa = combined;
  return kOk;
}

Status Field::anticollision(uint32_t* uid) {
  // The cards in READY take part; the others hear a command their state does not accept.
  std::vector<MemoryCard*> ready;
  for (FieldCard& entry : cards_) {
    if (!entry.in_field || !entry.memory) continue;
    if (entry.memory->state() == CardState::Ready) {
      ready.push_back(&*entry.memory);
    } else {
      uint32_t ignored = 0;
      // Each card not in READY still gets the command, and its answer is dropped.
      entry.memory->anticollision(&ignored);
    }
  }
  if (ready.empty()) return kNoCard;
  // At each bit where the UIDs still in the loop differ, the reader goes on with those whose
  // bit is 1; the others wait in READY, as cards that lost an anticollision do.
  for (int bit = 0; bit < 32 && ready.size() > 1; ++bit) {
    std::vector<MemoryCard*> ones;
    for (MemoryCard* card : ready) {
      // Example: UIDs ending 01 and 10 differ at bit 0, so only the first goes on.
      if ((card->uid() >> bit) & 1u) ones.push_back(card);
    }
    // When every card or none has the bit, nothing narrows. Cards with equal UIDs all stay, and
    // front() chooses the earliest.
    if (!ones.empty() && ones.size() < ready.size()) ready = ones;
  }
  // Only the chosen card answers, and the others stay in READY.
  return ready.front()->anticollision(uid);
}

Status Field::select(uint32_t uid, uint8_t* sak) {
  Status status = kNoCard;
  for (FieldCard& entry : cards_) {
    if (!entry.in_field || !entry.memory) continue;
    uint8_t answer = 0;
    // Every card hears the select. If several answer, *sak holds the last one's answer.
    if (entry.memory->select(uid, &answer) == kOk) {
      *sak = answer;
      status = kOk;
    }
  }
  return status;
}

}  // namespace qorvsim
