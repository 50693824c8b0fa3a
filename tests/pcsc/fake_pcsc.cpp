// The fake PC/SC service: the functions of winscard.h that the reader library calls, over the
// scripted readers of fake_pcsc.h. A handle is the reader's index plus one.
#include "fake_pcsc.h"

#include <algorithm>
#include <cstring>
#include <deque>

extern "C" {
const SCARD_IO_REQUEST g_rgSCardT0Pci = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardT1Pci = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardRawPci = {SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};
}

namespace fake_pcsc {
namespace {

// A deque, so that the references add_reader hands out stay valid.
std::deque<Reader> readers;

Reader* by_handle(SCARDHANDLE handle) {
  return handle >= 1 && static_cast<size_t>(handle) <= readers.size() ? &readers[handle - 1] : nullptr;
}

Reader* by_name(const char* name) {
  for (Reader& reader : readers) {
    if (name != nullptr && reader.name == name) return &reader;
  }
  return nullptr;
}

}  // namespace

void reset() { readers.clear(); }

Reader& add_reader(const std::string& name, const Bytes& atr) {
  readers.emplace_back();
  readers.back().name = name;
  readers.back().atr = atr;
  return readers.back();
}

Answer sw(uint16_t word) { return data_and_sw({}, word); }

Answer data_and_sw(const Bytes& data, uint16_t word) {
  Answer answer;
  answer.bytes = data;
  answer.bytes.push_back(static_cast<uint8_t>(word >> 8));
  answer.bytes.push_back(static_cast<uint8_t>(word));
  return answer;
}

}  // namespace fake_pcsc

using fake_pcsc::Reader;

extern "C" {

LONG SCardEstablishContext(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
  *context = 1;
  return SCARD_S_SUCCESS;
}

LONG SCardReleaseContext(SCARDCONTEXT) { return SCARD_S_SUCCESS; }

LONG SCardListReaders(SCARDCONTEXT, LPCSTR, LPSTR names, LPDWORD length) {
  std::string list;
  for (const Reader& reader : fake_pcsc::readers) list += reader.name + '\0';
  list += '\0';
  if (fake_pcsc::readers.empty()) return SCARD_E_NO_READERS_AVAILABLE;
  if (names == nullptr) {
    *length = static_cast<DWORD>(list.size());
    return SCARD_S_SUCCESS;
  }
  if (*length < list.size()) return SCARD_E_INSUFFICIENT_BUFFER;
  std::memcpy(names, list.data(), list.size());
  *length = static_cast<DWORD>(list.size());
  return SCARD_S_SUCCESS;
}

LONG SCardConnect(SCARDCONTEXT, LPCSTR name, DWORD, DWORD, LPSCARDHANDLE handle, LPDWORD protocol) {
  Reader* reader = fake_pcsc::by_name(name);
  if (reader == nullptr) return SCARD_E_UNKNOWN_READER;
  if (!reader->card_present) return SCARD_E_NO_SMARTCARD;
  ++reader->connects;
  *handle = static_cast<SCARDHANDLE>(reader - &fake_pcsc::readers[0] + 1);
  *protocol = SCARD_PROTOCOL_T1;
  return SCARD_S_SUCCESS;
}

LONG SCardReconnect(SCARDHANDLE handle, DWORD, DWORD, DWORD, LPDWORD protocol) {
  Reader* reader = fake_pcsc::by_handle(handle);
  if (reader == nullptr) return SCARD_E_INVALID_HANDLE;
  if (!reader->card_present) return SCARD_W_REMOVED_CARD;
  *protocol = SCARD_PROTOCOL_T1;
  return SCARD_S_SUCCESS;
}

LONG SCardDisconnect(SCARDHANDLE, DWORD) { return SCARD_S_SUCCESS; }

LONG SCardBeginTransaction(SCARDHANDLE handle) {
  Reader* reader = fake_pcsc::by_handle(handle);
  if (reader == nullptr) return SCARD_E_INVALID_HANDLE;
  if (reader->begin_transaction_result != SCARD_S_SUCCESS) return reader->begin_transaction_result;
  if (reader->in_transaction) return SCARD_E_SHARING_VIOLATION;  // the library never nests them
  reader->in_transaction = true;
  return SCARD_S_SUCCESS;
}

LONG SCardEndTransaction(SCARDHANDLE handle, DWORD) {
  Reader* reader = fake_pcsc::by_handle(handle);
  if (reader == nullptr || !reader->in_transaction) return SCARD_E_NOT_TRANSACTED;
  reader->in_transaction = false;
  return SCARD_S_SUCCESS;
}

LONG SCardStatus(SCARDHANDLE handle, LPSTR, LPDWORD name_length, LPDWORD state, LPDWORD protocol, LPBYTE atr,
                 LPDWORD atr_length) {
  Reader* reader = fake_pcsc::by_handle(handle);
  if (reader == nullptr) return SCARD_E_INVALID_HANDLE;
  if (!reader->card_present) return SCARD_W_REMOVED_CARD;
  if (name_length != nullptr) *name_length = static_cast<DWORD>(reader->name.size() + 1);
  if (state != nullptr) *state = SCARD_PRESENT | SCARD_POWERED | SCARD_NEGOTIABLE;
  if (protocol != nullptr) *protocol = SCARD_PROTOCOL_T1;
  if (atr != nullptr) {
    if (*atr_length < reader->atr.size()) return SCARD_E_INSUFFICIENT_BUFFER;
    std::copy(reader->atr.begin(), reader->atr.end(), atr);
  }
  if (atr_length != nullptr) *atr_length = static_cast<DWORD>(reader->atr.size());
  return SCARD_S_SUCCESS;
}

LONG SCardGetStatusChange(SCARDCONTEXT, DWORD timeout, SCARD_READERSTATE* states, DWORD count) {
  for (DWORD i = 0; i < count; ++i) {
    Reader* reader = fake_pcsc::by_name(states[i].szReader);
    if (reader == nullptr) return SCARD_E_UNKNOWN_READER;
    if (timeout > 0 && reader->in_transaction) reader->waited_in_transaction = true;
    if (timeout > 0 && reader->card_leaves_on_wait) reader->card_present = false;
    const DWORD now = reader->card_present ? SCARD_STATE_PRESENT : SCARD_STATE_EMPTY;
    const DWORD known = states[i].dwCurrentState & (SCARD_STATE_PRESENT | SCARD_STATE_EMPTY);
    if (states[i].dwCurrentState != SCARD_STATE_UNAWARE && known == now) return SCARD_E_TIMEOUT;
    states[i].dwEventState = now | SCARD_STATE_CHANGED;
  }
  return SCARD_S_SUCCESS;
}

LONG SCardTransmit(SCARDHANDLE handle, const SCARD_IO_REQUEST*, LPCBYTE command, DWORD command_length,
                   SCARD_IO_REQUEST*, LPBYTE response, LPDWORD response_length) {
  Reader* reader = fake_pcsc::by_handle(handle);
  if (reader == nullptr) return SCARD_E_INVALID_HANDLE;
  if (command == nullptr || response == nullptr || response_length == nullptr) return SCARD_E_INVALID_PARAMETER;
  if (!reader->card_present) return SCARD_W_REMOVED_CARD;
  fake_pcsc::Bytes bytes(command, command + command_length);
  reader->commands.push_back({bytes, reader->in_transaction});
  const fake_pcsc::Answer answer = reader->answer(bytes);
  if (answer.result != SCARD_S_SUCCESS) return answer.result;
  // As pcsc-lite does: an answer longer than the buffer is a failure, and nothing of it arrives.
  if (answer.bytes.size() > *response_length) return SCARD_E_INSUFFICIENT_BUFFER;
  std::copy(answer.bytes.begin(), answer.bytes.end(), response);
  *response_length = static_cast<DWORD>(answer.bytes.size());
  return SCARD_S_SUCCESS;
}

}  // extern "C"
