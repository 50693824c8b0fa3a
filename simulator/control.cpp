// The control surface (qorvsim.h): a test's hand on the simulated readers and their cards. Each
// function checks every argument before it changes anything, under the reader's lock.
#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

#include "qorvsim.h"
#include "readers.h"

namespace qorvsim {
namespace {

// A hundred years either way: further moves and settings are no clock's.
constexpr int64_t kLongestClockMove = 200LL * 366 * 86400;

// The build stops here if the public header's sizes drift from the internal ones, so the
// fixed-length copies below, such as the kBlockSize bytes moved to and from a caller's block
// buffer, match what callers allocate.
static_assert(QORVSIM_UID_BYTES == 4 && QORVSIM_BLOCK_BYTES == kBlockSize, "the card's sizes");
static_assert(QORVSIM_MOST_HISTORICAL_BYTES == kMaxHistoricalBytes && QORVSIM_LONGEST_EF == kMaxFileSize,
              "the CPU card's sizes");

template <typename Operation>
int32_t on_attached(int32_t port, Operation operation) {
  // The port is looked up before the lock is taken, so it is checked again under the lock. A
  // detach in between may have renumbered this reader or cleared `attached`, and either case
  // answers QORVSIM_NOT_ATTACHED rather than acting on another test's reader.
  Reader* reader = reader_on(port);
  if (reader == nullptr) return QORVSIM_NOT_ATTACHED;
  std::lock_guard<std::mutex> lock(reader->mutex);
  if (reader->port != port || !reader->attached) return QORVSIM_NOT_ATTACHED;
  return operation(*reader);
}

// Attaches `reader` if it is free, its field empty and its clock the host's: its port, or
// QORVSIM_PORT_TAKEN. With `wanted`, only while the reader still answers to that port: a detach
// in between moves a test's reader to another port, checked under the same lock as the attach.
int32_t attach(Reader& reader, int32_t wanted = 0) {
  std::lock_guard<std::mutex> lock(reader.mutex);
  // A mismatch means a detach renumbered the reader after reader_on found it by `wanted`. The
  // caller then gets QORVSIM_BAD_ARGUMENT, the same answer as for a port no reader answers to.
  if (wanted != 0 && reader.port != wanted) return QORVSIM_BAD_ARGUMENT;
  if (reader.open || reader.attached) return QORVSIM_PORT_TAKEN;
  // Every attach starts from an empty field and no scheduled events, so nothing from an earlier
  // attachment reaches the new test.
  reader.attached = true;
  reader.field.clear();
  reader.events.clear();
  reader.clock = Clock();
  return reader.port;
}

// Runs `operation` on card `card` of the attached reader, if it is of the kind asked
// (&FieldCard::memory, &FieldCard::cpu).
template <typename Kind, typename Operation>
int32_t on_card(int32_t port, int32_t card, std::optional<Kind> FieldCard::*kind, Operation operation) {
  // `kind` picks which optional member must be engaged. A card that exists but is of the other
  // kind gets QORVSIM_NO_SUCH_CARD, just like an id the field does not have.
  return on_attached(port, [&](Reader& reader) -> int32_t {
    FieldCard* entry = reader.field.card(card);
    if (entry == nullptr || !(entry->*kind)) return QORVSIM_NO_SUCH_CARD;
    return operation(reader, *entry);
  });
}

// Scans every card the field holds, whatever its in_field state. Only memory cards are compared,
// so CPU cards never block a UID.
bool uid_known(const Field& field, uint32_t uid) {
  for (int id = 0; id < field.size(); ++id) {
    const FieldCard& card = *field.card(id);
    if (card.memory && card.memory->uid() == uid) return true;
  }
  return false;
}

// Precondition: `card.memory` is engaged. A duplicate UID is refused before anything is added, and
// a negative id from Field::add is reported as a full field.
int32_t add_memory_card(Reader& reader, FieldCard card) {
  if (uid_known(reader.field, card.memory->uid())) return QORVSIM_SAME_UID;
  const int id = reader.field.add(std::move(card));
  return id < 0 ? QORVSIM_TOO_MANY_CARDS : id;
}

// Truncates to capacity - 1 bytes and always ends with a NUL. For example, "bad header" with
// capacity 5 becomes "bad " plus NUL. A null buffer or zero capacity writes nothing.
void write_error(const std::string& text, char* error, int32_t capacity) {
  if (error == nullptr || capacity <= 0) return;
  const size_t length = std::min(text.size(), static_cast<size_t>(capacity) - 1);
  std::memcpy(error, text.data(), length);
  error[length] = '\0';
}

// Returns the full size even when nothing is copied. A caller can pass a null or too-small buffer
// to learn the length and then call again; for example, 1024 bytes with capacity 512 returns 1024
// and leaves `out` untouched.
int32_t copy_out(const uint8_t* data, size_t size, uint8_t* out, int32_t capacity) {
  if (out != nullptr && capacity >= 0 && size <= static_cast<size_t>(capacity)) std::memcpy(out, data, size);
  return static_cast<int32_t>(size);
}

// What a scheduled event needs to have said, checked against the call and the card.
int32_t check_outcome(const FieldCard& card, int32_t action, const std::string& during, int32_t outcome,
                      int32_t torn_bytes) {
  // An outcome is only meaningful for taking a card out during a call that writes to that kind of
  // card. Otherwise it must be QORVSIM_NO_OUTCOME_GIVEN. A memory block write requires one.
  // torn_bytes is nonzero exactly for QORVSIM_TORN, and then it lies in 1..kBlockSize-1, so 0 or
  // kBlockSize is refused.
  if (outcome < QORVSIM_NO_OUTCOME_GIVEN || outcome > QORVSIM_TORN) return QORVSIM_BAD_ARGUMENT;
  if ((outcome == QORVSIM_TORN) != (torn_bytes != 0)) return QORVSIM_BAD_ARGUMENT;
  if (outcome == QORVSIM_TORN && (torn_bytes < 1 || torn_bytes >= kBlockSize)) return QORVSIM_BAD_ARGUMENT;
  const CallWrites::Kind writes = writes_of(during);
  const bool cut_write = action == QORVSIM_TAKE_OUT &&
                         ((writes == CallWrites::MemoryBlock && card.memory) ||
                          (writes == CallWrites::CpuCommand && card.cpu));
  if (!cut_write) return outcome == QORVSIM_NO_OUTCOME_GIVEN ? 0 : QORVSIM_NO_OUTCOME;
  if (writes == CallWrites::MemoryBlock) return outcome == QORVSIM_NO_OUTCOME_GIVEN ? QORVSIM_NO_OUTCOME : 0;
  return outcome == QORVSIM_TORN ? QORVSIM_NO_OUTCOME : 0;  // a CPU card's command is not torn here
}

// check_outcome has already bounded the value, so only QORVSIM_NO_OUTCOME_GIVEN reaches the
// default here.
Outcome outcome_of(int32_t outcome) {
  switch (outcome) {
    case QORVSIM_UNWRITTEN:
      return Outcome::Unwritten;
    case QORVSIM_WRITTEN:
      return Outcome::Written;
    case QORVSIM_TORN:
      return Outcome::Torn;
    default:
      return Outcome::None;
  }
}

}  // namespace
}  // namespace qorvsim

using namespace qorvsim;

extern "C" {

int32_t QORV_CALL qorvsim_attach(int32_t port) {
  // Port 0 tries the readers from index kEnvironmentPorts upward and takes the first free one.
  // Readers below that index are reached only by their own port. A positive result is the attached
  // reader's port; anything else moves on to the next reader.
  if (port == 0) {
    for (int index = kEnvironmentPorts; index < kReaders; ++index) {
      const int32_t attached = attach(reader_at(index));
      if (attached > 0) return attached;
    }
    return QORVSIM_PORT_TAKEN;
  }
  Reader* reader = reader_on(port);
  // A port no reader answers to is a bad argument here, not QORVSIM_PORT_TAKEN.
  return reader == nullptr ? QORVSIM_BAD_ARGUMENT : attach(*reader, port);
}

int32_t QORV_CALL qorvsim_detach(int32_t port) {
  return on_attached(port, [](Reader& reader) {
    // All of this happens under the reader's lock, so a concurrent call sees either the attached
    // reader or the fully reset one.
    reader.open = false;
    reader.attached = false;
    reader.field.clear();
    reader.events.clear();
    reader.session = Session();
    reader.clock = Clock();
    // A reader of the test's own answers to another port from now on, so that a program that kept
    // this one open finds it closed; past the largest port, the numbers begin again.
    if (reader.port > kEnvironmentPorts) {
      // A port p moves up by kOwnReaders. Where p + kOwnReaders would pass INT32_MAX, it wraps to
      // kEnvironmentPorts + 1 plus the same remainder (p - kEnvironmentPorts - 1) mod kOwnReaders,
      // so each reader keeps its residue among the own-reader ports. Environment readers keep
      // their port.
      reader.port = reader.port <= std::numeric_limits<int32_t>::max() - kOwnReaders
                        ? reader.port + kOwnReaders
                        : kEnvironmentPorts + 1 + (reader.port - kEnvironmentPorts - 1) % kOwnReaders;
    }
    return 0;
  });
}

int32_t QORV_CALL qorvsim_add_memory_card(int32_t port, int32_t kilobytes, const uint8_t *uid) {
  if ((kilobytes != 1 && kilobytes != 4) || uid == nullptr) return QORVSIM_BAD_ARGUMENT;
  // Exactly QORVSIM_UID_BYTES bytes are read from `uid` into a local copy before the lock is
  // taken.
  std::array<uint8_t, QORVSIM_UID_BYTES> bytes;
  std::copy_n(uid, bytes.size(), bytes.begin());
  return on_attached(port, [&](Reader& reader) {
    FieldCard card;
    card.memory.emplace(kilobytes == 1 ? CardType::Classic1K : CardType::Classic4K, bytes);
    return add_memory_card(reader, std::move(card));
  });
}

int32_t QORV_CALL qorvsim_add_memory_card_image(int32_t port, const uint8_t *content, int32_t length,
                                                char *error, int32_t error_capacity) {
  if (content == nullptr || length < 0 || length > QORVSIM_LONGEST_IMAGE || error_capacity < 0) {
    return QORVSIM_BAD_ARGUMENT;
  }
  FieldCard card;
  // The image is parsed outside the lock. A non-empty string is the reason for refusal, and the
  // reader is left untouched. `image_file` is kept so a QORVSIM_AS_LOADED export can reproduce the
  // format it came in.
  const std::string refused = parse_card_image(
      std::string(reinterpret_cast<const char*>(content), static_cast<size_t>(length)), &card.image_file);
  if (!refused.empty()) {
    write_error(refused, error, error_capacity);
    return QORVSIM_NOT_AN_IMAGE;
  }
  card.memory.emplace(card.image_file.bytes);
  return on_attached(port, [&](Reader& reader) { return add_memory_card(reader, std::move(card)); });
}

int32_t QORV_CALL qorvsim_add_cpu_card(int32_t port, int32_t standard_files, const uint8_t *historical,
                                       int32_t length) {
  if (standard_files < 0 || standard_files > 1) return QORVSIM_BAD_ARGUMENT;
  if (historical != nullptr && (length < 0 || length > QORVSIM_MOST_HISTORICAL_BYTES)) {
    return QORVSIM_BAD_ARGUMENT;
  }
  FieldCard card;
  // A null `historical` uses the standard bytes and ignores `length`. A non-null pointer with
  // length 0 gives a card with no historical bytes. CPU cards get no UID check.
  card.cpu.emplace(historical == nullptr ? standard_historical_bytes() : Bytes(historical, historical + length));
  if (standard_files == 1) card.cpu->add_standard_files();
  return on_attached(port, [&](Reader& reader) {
    const int id = reader.field.add(std::move(card));
    return id < 0 ? QORVSIM_TOO_MANY_CARDS : id;
  });
}

int32_t QORV_CALL qorvsim_add_cpu_file(int32_t port, int32_t card, int32_t id, int32_t parent,
                                       int32_t dedicated, int32_t short_id, const uint8_t *name,
                                       int32_t name_length, const uint8_t *content, int32_t content_length) {
  // Only the shape of each argument is checked here. Card rules such as duplicate identifiers or a
  // parent that is not a DF are left to CpuCard::add_file, which answers QORVSIM_BAD_FILE.
  const bool in_range = id >= 0 && id <= 0xFFFF && parent >= 0 && parent <= 0xFFFF && dedicated >= 0 &&
                        dedicated <= 1 && short_id >= 0 && short_id <= 30 && name_length >= 0 &&
                        name_length <= QORVSIM_LONGEST_DF_NAME && content_length >= 0 &&
                        content_length <= QORVSIM_LONGEST_EF &&
                        (name != nullptr || name_length == 0) && (content != nullptr || content_length == 0);
  if (!in_range) return QORVSIM_BAD_ARGUMENT;
  CpuFile file{static_cast<uint16_t>(id),
               static_cast<uint16_t>(parent),
               dedicated == 1,
               static_cast<uint8_t>(short_id),
               name == nullptr ? Bytes() : Bytes(name, name + name_length),
               content == nullptr ? Bytes() : Bytes(content, content + content_length)};
  return on_card(port, card, &FieldCard::cpu, [&](Reader&, FieldCard& entry) {
    return entry.cpu->add_file(file) ? 0 : QORVSIM_BAD_FILE;
  });
}

int32_t QORV_CALL qorvsim_read_block(int32_t port, int32_t card, int32_t block, uint8_t *data) {
  if (data == nullptr) return QORVSIM_BAD_ARGUMENT;
  return on_card(port, card, &FieldCard::memory, [&](Reader&, FieldCard& entry) {
    // The block number is checked against this card's own layout, so a 1K card refuses numbers its
    // 4K counterpart accepts. `data` must hold kBlockSize bytes.
    if (!entry.memory->layout().valid_block(block)) return QORVSIM_BAD_ARGUMENT;
    const Block stored = entry.memory->stored_block(block);
    std::memcpy(data, stored.data(), kBlockSize);
    return 0;
  });
}

int32_t QORV_CALL qorvsim_write_block(int32_t port, int32_t card, int32_t block, const uint8_t *data) {
  if (data == nullptr) return QORVSIM_BAD_ARGUMENT;
  return on_card(port, card, &FieldCard::memory, [&](Reader&, FieldCard& entry) {
    if (!entry.memory->layout().valid_block(block)) return QORVSIM_BAD_ARGUMENT;
    Block written;
    // The caller's kBlockSize bytes are copied into a Block before the card stores them.
    std::memcpy(written.data(), data, kBlockSize);
    entry.memory->store_block(block, written);
    return 0;
  });
}

int32_t QORV_CALL qorvsim_card_image(int32_t port, int32_t card, int32_t form, uint8_t *out, int32_t capacity) {
  if (form < QORVSIM_AS_LOADED || form > QORVSIM_HEX_TEXT) return QORVSIM_BAD_ARGUMENT;
  return on_card(port, card, &FieldCard::memory, [&](Reader&, FieldCard& entry) {
    CardImageFile file;
    // QORVSIM_AS_LOADED reuses the file settings the card was loaded with, and QORVSIM_HEX_TEXT
    // sets only the format. Any other form in range uses a default-constructed CardImageFile. The
    // size is returned as copy_out does.
    if (form == QORVSIM_AS_LOADED) {
      file = entry.image_file;
    } else if (form == QORVSIM_HEX_TEXT) {
      file.format = ImageFormat::HexText;
    }
    const std::string content = card_image_content(file, entry.memory->image());
    return copy_out(reinterpret_cast<const uint8_t*>(content.data()), content.size(), out, capacity);
  });
}

int32_t QORV_CALL qorvsim_read_file(int32_t port, int32_t card, int32_t id, uint8_t *out, int32_t capacity) {
  if (id < 0 || id > 0xFFFF) return QORVSIM_BAD_ARGUMENT;
  return on_card(port, card, &FieldCard::cpu, [&](Reader&, FieldCard& entry) {
    const Bytes* content = entry.cpu->file_content(static_cast<uint16_t>(id));
    // Both an unknown identifier and a DF give nullptr, hence QORVSIM_BAD_FILE.
    if (content == nullptr) return QORVSIM_BAD_FILE;
    return copy_out(content->data(), content->size(), out, capacity);
  });
}

int32_t QORV_CALL qorvsim_in_field(int32_t port, int32_t card) {
  return on_attached(port, [&](Reader& reader) -> int32_t {
    const FieldCard* entry = reader.field.card(card);
    if (entry == nullptr) return QORVSIM_NO_SUCH_CARD;
    // Answers for a card of either kind.
    return entry->in_field ? 1 : 0;
  });
}

int32_t QORV_CALL qorvsim_schedule(int32_t port, int32_t card, int32_t action, int32_t after_calls,
                                   const char *during, int32_t outcome, int32_t torn_bytes) {
  if (action != QORVSIM_TAKE_OUT && action != QORVSIM_PUT_IN) return QORVSIM_BAD_ARGUMENT;
  if (after_calls < 0 || (during != nullptr && after_calls != 0)) return QORVSIM_BAD_ARGUMENT;
  // `during` is read up to 32 characters. An event tied to a function must use after_calls 0,
  // since the call it happens in names the moment.
  const std::string function = during == nullptr ? "" : std::string(during, strnlen(during, 32));
  if (during != nullptr && !is_reader_function(function)) return QORVSIM_BAD_ARGUMENT;
  return on_attached(port, [&](Reader& reader) -> int32_t {
    const FieldCard* entry = reader.field.card(card);
    if (entry == nullptr) return QORVSIM_NO_SUCH_CARD;
    const int32_t refused = check_outcome(*entry, action, function, outcome, torn_bytes);
    if (refused != 0) return refused;
    const bool now = during == nullptr && after_calls == 0;
    // Only an immediate put-in of a CPU card is refused when another CPU card is already in the
    // field. A later or in-call put-in is not checked here.
    if (now && action == QORVSIM_PUT_IN && entry->cpu && !entry->in_field && reader.field.cpu_card_id() >= 0) {
      return QORVSIM_SLOT_TAKEN;
    }
    Event event;
    event.card = card;
    event.put_in = action == QORVSIM_PUT_IN;
    // The event is due once the reader's call count reaches the calls made so far plus
    // after_calls. For example, 5 calls so far and after_calls 3 give at_call 8.
    event.at_call = reader.events.calls() + static_cast<uint64_t>(after_calls);
    event.during = function;
    event.outcome = outcome_of(outcome);
    event.torn_bytes = torn_bytes;
    if (event.outcome == Outcome::None && writes_of(function) == CallWrites::CpuCommand) {
      // Taking a card out during a CPU command with no outcome given defaults to the command being
      // unwritten.
      event.outcome = Outcome::Unwritten;
    }
    reader.events.add(std::move(event));
    // An immediate event is applied at once, under the same lock, after it has been queued.
    if (now) reader.events.happen_now(reader.field);
    return 0;
  });
}

int32_t QORV_CALL qorvsim_pending_events(int32_t port) {
  return on_attached(port, [](Reader& reader) { return reader.events.pending(); });
}

int64_t QORV_CALL qorvsim_calls(int32_t port) {
  int64_t calls = QORVSIM_NOT_ATTACHED;
  on_attached(port, [&](Reader& reader) {
    // If the port is not attached, the lambda never runs and QORVSIM_NOT_ATTACHED is returned
    // widened to 64 bits.
    calls = static_cast<int64_t>(reader.events.calls());
    return 0;
  });
  return calls;
}

int32_t QORV_CALL qorvsim_set_clock(int32_t port, int64_t seconds, int32_t held) {
  // Seconds must lie in 0..kLongestClockMove and `held` must be 0 or 1.
  if (seconds < 0 || seconds > kLongestClockMove || held < 0 || held > 1) return QORVSIM_BAD_ARGUMENT;
  return on_attached(port, [&](Reader& reader) {
    reader.clock.set_seconds(seconds, held == 1);
    return 0;
  });
}

int32_t QORV_CALL qorvsim_advance_clock(int32_t port, int64_t seconds) {
  // Moves in either direction are bounded by kLongestClockMove.
  if (seconds < -kLongestClockMove || seconds > kLongestClockMove) return QORVSIM_BAD_ARGUMENT;
  return on_attached(port, [&](Reader& reader) {
    reader.clock.advance(seconds);
    return 0;
  });
}

int64_t QORV_CALL qorvsim_clock(int32_t port) {
  int64_t seconds = QORVSIM_NOT_ATTACHED;
  on_attached(port, [&](Reader& reader) {
    // This reports the wrapped reading the card sees, not Clock::seconds().
    seconds = to_seconds(reader.clock.now());  // within its hundred years: never negative
    return 0;
  });
  return seconds;
}

}  // extern "C"
