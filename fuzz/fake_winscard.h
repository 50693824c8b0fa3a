// A PC/SC service for the fuzzer: every SCard* function a reader library may call, answering as
// the fuzz input says (return codes, reader lists, protocols, ATRs, replies and their lengths)
// while keeping the rules pcsc-lite documents: a buffer too small for an answer gets
// SCARD_E_INSUFFICIENT_BUFFER and the length it needs, nothing is written past a length given,
// SCARD_AUTOALLOCATE hands out memory that SCardFreeMemory takes back. It records as a problem
// every use a real service would refuse or that would leak: a context or card handle that is
// not open, a transmission with another protocol's header, a reader name that was never listed.
#ifndef JAVATQ640_FAKE_WINSCARD_H
#define JAVATQ640_FAKE_WINSCARD_H

#include <string>
#include <vector>

#include "fuzz_input.h"

namespace fakewinscard {

// Every following call answers from `input`; forgets the contexts and handles of the last input.
void answer_from(FuzzInput* input);
// What a real service would have refused, in order.
const std::vector<std::string>& problems();
// Contexts not released, card handles not disconnected, memory not freed.
int open_contexts();
int open_cards();
int allocations();

}  // namespace fakewinscard

#endif  // JAVATQ640_FAKE_WINSCARD_H
