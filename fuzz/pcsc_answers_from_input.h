// The PC/SC stand-in's answers (tests/pcsc/fake_pcsc.h) taken from a fuzz input: return codes,
// reader lists, protocols, ATRs, whether a card is in, replies and their lengths, each within what
// a PC/SC service may answer.
#ifndef JAVATQ640_PCSC_ANSWERS_FROM_INPUT_H
#define JAVATQ640_PCSC_ANSWERS_FROM_INPUT_H

#include <string>
#include <vector>

#include "fake_pcsc.h"
#include "fuzz_input.h"

class PcscAnswersFromInput : public fake_pcsc::Answers {
 public:
  explicit PcscAnswersFromInput(FuzzInput& input) : input_(input) {}

  LONG result(fake_pcsc::Call call, const std::string& reader) override;
  const std::vector<std::string>& readers() override;
  DWORD protocol(const std::string& reader, DWORD preferred) override;
  const fake_pcsc::Bytes& atr(const std::string& reader) override;
  bool card_present(const std::string& reader, bool waiting) override;
  LONG transmit(const std::string& reader, const fake_pcsc::Bytes& command, bool in_transaction,
                fake_pcsc::Bytes* reply) override;
  fake_pcsc::Bytes data(fake_pcsc::Call call) override;

 private:
  FuzzInput& input_;
  std::vector<std::string> readers_;  // there until a listing finds them changed
  fake_pcsc::Bytes atr_;
};

#endif  // JAVATQ640_PCSC_ANSWERS_FROM_INPUT_H
