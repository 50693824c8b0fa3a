// The scripted readers as the stand-in's Answers: every call succeeds but where a reader is told
// otherwise or has no card, and every card speaks T=1.
#include "scripted_readers.h"

#include <deque>
#include <utility>

namespace fake_pcsc {
namespace {

class ScriptedReaders : public Answers {
 public:
  // A deque, so that the references add_reader hands out stay valid.
  std::deque<Reader> added;

  LONG result(Call call, const std::string& name) override {
    if (name.empty()) return SCARD_S_SUCCESS;
    const Reader* reader = find(name);
    if (reader == nullptr) return SCARD_E_UNKNOWN_READER;
    switch (call) {
      case Call::Connect:
        return reader->card_present ? SCARD_S_SUCCESS : SCARD_E_NO_SMARTCARD;
      case Call::Reconnect:
      case Call::Status:
        return reader->card_present ? SCARD_S_SUCCESS : SCARD_W_REMOVED_CARD;
      case Call::BeginTransaction:
        return reader->begin_transaction_result;
      default:
        return SCARD_S_SUCCESS;
    }
  }

  const std::vector<std::string>& readers() override {
    names_.clear();
    for (const Reader& reader : added) names_.push_back(reader.name);
    return names_;
  }

  DWORD protocol(const std::string&, DWORD) override { return SCARD_PROTOCOL_T1; }

  const Bytes& atr(const std::string& name) override { return find(name)->atr; }

  bool card_present(const std::string& name, bool waiting) override {
    Reader* reader = find(name);
    if (waiting && reader->card_leaves_on_wait) reader->card_present = false;
    return reader->card_present;
  }

  LONG transmit(const std::string& name, const Bytes& command, bool in_transaction, Bytes* reply) override {
    Reader* reader = find(name);
    if (!reader->card_present) return SCARD_W_REMOVED_CARD;
    reader->commands.push_back({command, in_transaction});
    Answer answer = reader->answer(command);
    if (answer.result == SCARD_S_SUCCESS) *reply = std::move(answer.bytes);
    return answer.result;
  }

  Bytes data(Call) override { return {}; }

 private:
  std::vector<std::string> names_;

  // The stand-in asks only about readers it listed, so a name it asks about is always found.
  Reader* find(const std::string& name) {
    for (Reader& reader : added) {
      if (reader.name == name) return &reader;
    }
    return nullptr;
  }
};

ScriptedReaders scripted;

}  // namespace

void reset() {
  scripted.added.clear();
  answer_from(&scripted);
}

Reader& add_reader(const std::string& name, const Bytes& atr) {
  scripted.added.emplace_back();
  scripted.added.back().name = name;
  scripted.added.back().atr = atr;
  return scripted.added.back();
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
