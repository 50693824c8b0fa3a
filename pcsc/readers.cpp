// Which PC/SC readers a port uses, chosen when it is opened:
//   QORV_PCSC_READER=text      the memory card's reader: the first whose name contains text
//                              (otherwise the port-th reader whose name marks it contactless)
//   QORV_PCSC_CPU_READER=text  the CPU card's reader (otherwise the port-th other reader)
//   QORV_PCSC_TRACE=1          print every PC/SC call that fails, and its code, to stderr
#include "session.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace qorvpcsc {

namespace {

// The reader whose name contains `wanted`, or the `port`-th one that `fits`.
template <typename Fits>
std::string choose(const std::vector<std::string>& readers, const char* wanted, int port, Fits fits) {
  if (wanted != nullptr && *wanted != '\0') {
    for (const std::string& name : readers) {
      if (name.find(wanted) != std::string::npos) return name;
    }
    return "";
  }
  int seen = 0;
  for (const std::string& name : readers) {
    if (fits(name) && ++seen == port) return name;
  }
  return "";
}

bool contactless_name(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("contactless") != std::string::npos || lower.find("picc") != std::string::npos ||
         lower.find("nfc") != std::string::npos;
}

std::vector<std::string> list_readers(SCARDCONTEXT context) {
  DWORD length = 0;
  if (SCardListReaders(context, nullptr, nullptr, &length) != SCARD_S_SUCCESS || length == 0) return {};
  std::vector<char> names(length);
  if (SCardListReaders(context, nullptr, names.data(), &length) != SCARD_S_SUCCESS) return {};
  std::vector<std::string> readers;
  for (const char* name = names.data(); *name != '\0'; name += std::strlen(name) + 1) readers.emplace_back(name);
  return readers;
}

}  // namespace

Status open_session(Session& s, int port) {
  SCARDCONTEXT context = 0;
  if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS) return kPcscError;
  const std::vector<std::string> readers = list_readers(context);
  const std::string memory = choose(readers, std::getenv("QORV_PCSC_READER"), port, contactless_name);
  const std::string cpu = choose(readers, std::getenv("QORV_PCSC_CPU_READER"), port,
                                 [](const std::string& name) { return !contactless_name(name); });
  if (memory.empty() && cpu.empty()) {
    SCardReleaseContext(context);
    return kPcscError;  // no reader for either card
  }
  s.context = context;
  s.memory_reader = memory;
  s.cpu_reader = cpu;
  s.state = CardState::Idle;
  s.authenticated_sector = -1;
  s.pending.reset();
  for (auto& sector : s.keys) sector[0].reset(), sector[1].reset();
  s.open = true;
  return kOk;
}

void close_session(Session& s) {
  if (s.memory != 0) SCardDisconnect(s.memory, SCARD_LEAVE_CARD);
  if (s.cpu != 0) SCardDisconnect(s.cpu, SCARD_LEAVE_CARD);
  if (s.context != 0) SCardReleaseContext(s.context);
  s.memory = s.cpu = 0;
  s.context = 0;
  s.open = false;
}

}  // namespace qorvpcsc
