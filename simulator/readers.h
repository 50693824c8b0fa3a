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

// Ports 1-16 are set up by the environment's settings when opened; 17-64 exist while attached.
constexpr int kEnvironmentPorts = 16;
constexpr int kPorts = 64;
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
  bool open = false;
  bool attached = false;  // a test's: its field, cards and clock are kept from session to session
  Clock clock;            // keeps running from one session to the next
  Field field;
  Events events;
  Session session;
};

// The reader on `port`, or null for a port that does not exist.
Reader* reader_on(int port);

}  // namespace qorvsim

#endif  // QORV_SIMULATOR_READERS_H
