// The simulated readers, one a port, shared by the reader functions (reader.cpp) and the control
// surface (control.cpp). Each has its own lock, field, clock and events; what qo_init sets up
// afresh is its session.
#ifndef QORV_SIMULATOR_READERS_H
#define QORV_SIMULATOR_READERS_H

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "card_image.h"
#include "clock.h"
#include "events.h"
#include "field.h"
#include "memory_card.h"

namespace qorvsim {

// Ports 1-16 are set up by the environment's settings when opened. Beyond them, 48 readers a test
// attaches: reader 17 + i answers to port 17 + i at first, and after each detach to that number
// plus 48 more, so that a port once detached never names a reader again.
constexpr int kEnvironmentPorts = 16;
constexpr int kReaders = 64;
constexpr int kOwnReaders = kReaders - kEnvironmentPorts;
constexpr int kEepromSize = 1024;
constexpr int kRawDisplaySize = 32;

// What qo_init sets up afresh.
struct Session {
  std::array<uint8_t, kEepromSize> eeprom;
  std::optional<Key> keys[kMaxSectors][2];
  std::string text;
  std::array<uint8_t, kRawDisplaySize> raw_display{};
  int brightness = 8, control_mode = 0, display_mode = 0, last_beep = 0;
  std::string image_path;  // the image the environment's memory card came from, saved on qo_exit
  bool save_on_exit = false;
  bool trace = false;
  std::string field_file;  // read at every call when set

  Session() { eeprom.fill(0xFF); }
};

struct Reader {
  std::mutex mutex;
  int32_t port = 0;       // the port it answers to now
  bool open = false;
  bool attached = false;  // a test's: its field, cards and clock are kept from session to session
  Clock clock;            // keeps running from one session to the next
  Field field;
  Events events;
  Session session;
};

// The reader that may answer to `port`, or null for a port that never names one; it answers to
// that port only while its `port` is that number, which the caller checks under its lock.
Reader* reader_on(int32_t port);
// Each of the readers, in turn.
Reader& reader_at(int index);

}  // namespace qorvsim

#endif  // QORV_SIMULATOR_READERS_H
