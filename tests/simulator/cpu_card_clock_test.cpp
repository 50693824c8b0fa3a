// The simulated CPU card's status words and the clock's layouts.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

#include "clock.h"
#include "cpu_card.h"
#include "qorv32.h"

namespace qorvsim {
namespace {

// Tests a simulated CpuCard and the clock helpers through their public calls, checking the exact
// bytes that come back. Each card test builds a fresh card and calls reset() first, because an
// unreset card answers kCardNotPowered. Commands then go through exchange(), which fills the
// response with any data followed by a two-byte status word. Card state carries from one exchange
// to the next: the current DF, the current EF, and any FCI left waiting for GET RESPONSE. The
// clock tests round-trip encode_clock and decode_clock in the BCD and binary layouts, check each
// field at its bounds, and drive the qo_ reader calls.
uint16_t sw(const Bytes& response) {
  // The status word is the last two bytes, high byte first, so a response ending {0x90, 0x00}
  // gives 0x9000. The response must therefore hold at least two bytes.
  return static_cast<uint16_t>(response[response.size() - 2] << 8 | response.back());
}

TEST(CpuCardTest, AnswersToResetAndRefusesExchangesWhenDown) {
  CpuCard card;
  Bytes response;
  // Before reset() the refusal comes back as exchange()'s own Status, not as a status word in the
  // response.
  EXPECT_EQ(card.exchange({0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00}, &response), kCardNotPowered);
  const Bytes atr = card.reset();
  EXPECT_EQ(atr[0], 0x3B);
  uint8_t check = 0;
  // XOR starts at index 1, skipping the first byte, and includes the final check byte, so a
  // correct check byte brings the total to zero.
  for (size_t i = 1; i < atr.size(); ++i) check ^= atr[i];
  EXPECT_EQ(check, 0) << "the check byte makes the XOR of T0..TCK zero";
  // GET CHALLENGE for 8 bytes is accepted once powered, and power_down() returns the card to
  // refusing everything.
  EXPECT_EQ(card.exchange({0x00, 0x84, 0x00, 0x00, 0x08}, &response), kOk);
  card.power_down();
  EXPECT_EQ(card.exchange({0x00, 0x84, 0x00, 0x00, 0x08}, &response), kCardNotPowered);
}

// The command is refused by status word, not by exchange(), which must still return kOk for every
// case.
TEST(CpuCardTest, StatusWords) {
  struct Case {
    const char* name;
    Bytes command;
    uint16_t status_word;
  } const cases[] = {
      {"select EF 0001, FCI waiting", {0x00, 0xA4, 0x00, 0x00, 0x02, 0x00, 0x01}, 0x6113},
      {"select EF 0001, no FCI", {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x00, 0x01}, 0x9000},
      {"select unknown file", {0x00, 0xA4, 0x00, 0x00, 0x02, 0x12, 0x34}, 0x6A82},
      {"select by name, FCI waiting", {0x00, 0xA4, 0x04, 0x00, 0x07, 0xF0, 0x51, 0x53, 0x49, 0x4D, 0x41, 0x50}, 0x6115},
      {"select by name, no FCI", {0x00, 0xA4, 0x04, 0x0C, 0x07, 0xF0, 0x51, 0x53, 0x49, 0x4D, 0x41, 0x50}, 0x9000},
      {"get response with nothing waiting", {0x00, 0xC0, 0x00, 0x00, 0x0B}, 0x6985},
      {"select unknown name", {0x00, 0xA4, 0x04, 0x00, 0x02, 0xA0, 0x00}, 0x6A82},
      {"select with wrong Lc", {0x00, 0xA4, 0x00, 0x00, 0x03, 0x00, 0x01}, 0x6700},
      {"read binary without an EF", {0x00, 0xB0, 0x00, 0x00, 0x04}, 0x6986},
      {"unknown instruction", {0x00, 0xCA, 0x00, 0x00, 0x00}, 0x6D00},
      {"unknown class", {0x80, 0xB0, 0x00, 0x00, 0x04}, 0x6E00},
      {"too short", {0x00, 0xB0}, 0x6700},
      {"challenge of 5", {0x00, 0x84, 0x00, 0x00, 0x05}, 0x6700},
      {"read binary by short EF identifier 1", {0x00, 0xB0, 0x81, 0x00, 0x10}, 0x9000},
      {"read binary by short EF identifier 30", {0x00, 0xB0, 0x9E, 0x00, 0x03}, 0x9000},
      {"read binary by an unknown short EF identifier", {0x00, 0xB0, 0x85, 0x00, 0x04}, 0x6A82},
      {"short EF identifier with P1 bits 7-6 set", {0x00, 0xB0, 0xA1, 0x00, 0x04}, 0x6A86},
      {"short EF identifier 0", {0x00, 0xB0, 0x80, 0x00, 0x04}, 0x6A86},
      {"update binary by short EF identifier", {0x00, 0xD6, 0x81, 0x3E, 0x02, 0x01, 0x02}, 0x9000},
      {"short EF identifier: P2 is the offset", {0x00, 0xB0, 0x81, 0x40, 0x01}, 0x6B00},
  };
  // Each case gets a freshly reset card so no selection or waiting FCI leaks between cases. With a
  // short EF identifier (P1 bit 8 set), P2 is the offset. So 0x40 on the 64-byte EF 0001 lies past
  // its end (6B00), while two bytes written at 0x3E end exactly at it.
  for (const Case& c : cases) {
    CpuCard card;
    card.reset();
    Bytes response;
    ASSERT_EQ(card.exchange(c.command, &response), kOk);
    EXPECT_EQ(sw(response), c.status_word) << c.name;
  }
}

// Selecting by name leaves 0x15 = 21 FCI bytes waiting, signalled by 6115.
TEST(CpuCardTest, GetResponseHandsOverTheFci) {
  CpuCard card;
  card.reset();
  Bytes response;
  card.exchange({0x00, 0xA4, 0x04, 0x00, 0x07, 0xF0, 0x51, 0x53, 0x49, 0x4D, 0x41, 0x50}, &response);
  ASSERT_EQ(response, (Bytes{0x61, 0x15}));
  // Asking for 0x20 is refused with 6C15, which names the exact length still waiting, and the
  // waiting data stays in place.
  card.exchange({0x00, 0xC0, 0x00, 0x00, 0x20}, &response);
  EXPECT_EQ(response, (Bytes{0x6C, 0x15})) << "asked for more than waits";
  // The waiting FCI can be taken in pieces: 6 bytes now, with no status word but the data itself
  // trailing.
  card.exchange({0x00, 0xC0, 0x00, 0x00, 0x06}, &response);
  EXPECT_EQ(response, (Bytes{0x6F, 0x13, 0x82, 0x01, 0x38, 0x83, 0x61, 0x0F}));
  // The remaining 21 − 6 = 15 bytes end with 9000, leaving nothing waiting.
  card.exchange({0x00, 0xC0, 0x00, 0x00, 0x0F}, &response);
  EXPECT_EQ(response, (Bytes{0x02, 0x10, 0x00, 0x84, 0x07, 0xF0, 0x51, 0x53, 0x49, 0x4D, 0x41, 0x50, 0x8A, 0x01, 0x05,
                             0x90, 0x00}));
}

// With an Le, a SELECT answers the template P2 asks for at once; what does not fit in the Le
// waits behind 61xx. Without an Le all of it waits, however the file is named, as with T=0.
TEST(CpuCardTest, SelectAnswersTheTemplateP2AsksFor) {
  // The response field holds the whole expected answer, data and status word together. In "an Le
  // shorter than the FCI", the MF's 12-byte FCI (6F 0A plus 10 bytes) gives its first 4 bytes and
  // then 6108 for the 12 − 4 = 8 left.
  struct Case {
    const char* name;
    Bytes command;
    Bytes response;
  } const cases[] = {
      {"the MF's FCI", {0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00, 0x00},
       {0x6F, 0x0A, 0x82, 0x01, 0x38, 0x83, 0x02, 0x3F, 0x00, 0x8A, 0x01, 0x05, 0x90, 0x00}},
      {"the MF, no data field", {0x00, 0xA4, 0x00, 0x04, 0x00},
       {0x62, 0x0A, 0x82, 0x01, 0x38, 0x83, 0x02, 0x3F, 0x00, 0x8A, 0x01, 0x05, 0x90, 0x00}},
      {"an EF's FCP by path", {0x00, 0xA4, 0x08, 0x04, 0x02, 0x00, 0x01, 0x00},
       {0x62, 0x11, 0x80, 0x02, 0x00, 0x40, 0x82, 0x01, 0x01, 0x83, 0x02, 0x00, 0x01, 0x88, 0x01, 0x08, 0x8A, 0x01,
        0x05, 0x90, 0x00}},
      {"a DF by name, with an Le", {0x00, 0xA4, 0x04, 0x00, 0x07, 0xF0, 0x51, 0x53, 0x49, 0x4D, 0x41, 0x50, 0x00},
       {0x6F, 0x13, 0x82, 0x01, 0x38, 0x83, 0x02, 0x10, 0x00, 0x84, 0x07, 0xF0, 0x51, 0x53, 0x49, 0x4D, 0x41, 0x50,
        0x8A, 0x01, 0x05, 0x90, 0x00}},
      {"an Le shorter than the FCI", {0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00, 0x04},
       {0x6F, 0x0A, 0x82, 0x01, 0x61, 0x08}},
      {"P2 0C with an Le: nothing", {0x00, 0xA4, 0x08, 0x0C, 0x02, 0x10, 0x00, 0x00}, {0x90, 0x00}},
      {"no Le, FCP by identifier: it waits", {0x00, 0xA4, 0x00, 0x04, 0x02, 0x00, 0x01}, {0x61, 0x13}},
      {"no Le, FCI by path: it waits", {0x00, 0xA4, 0x08, 0x00, 0x04, 0x10, 0x00, 0x10, 0x01}, {0x61, 0x13}},
      {"no Le, P2 0C: nothing", {0x00, 0xA4, 0x09, 0x0C, 0x02, 0x00, 0x01}, {0x90, 0x00}},
      {"the FMD (P2 08) is not offered", {0x00, 0xA4, 0x00, 0x08, 0x02, 0x3F, 0x00, 0x00}, {0x6A, 0x86}},
      {"a later occurrence (P2 02)", {0x00, 0xA4, 0x04, 0x02, 0x02, 0xF0, 0x51}, {0x6A, 0x86}},
      {"P2 bits 8-5 set", {0x00, 0xA4, 0x00, 0x10, 0x02, 0x3F, 0x00}, {0x6A, 0x86}},
  };
  // Every case starts from a reset card, whose current DF is the MF, so relative selections
  // resolve from there.
  for (const Case& c : cases) {
    CpuCard card;
    card.reset();
    Bytes response;
    ASSERT_EQ(card.exchange(c.command, &response), kOk);
    EXPECT_EQ(response, c.response) << c.name;
  }
}

// Where each way of selecting leads: the commands in order, then the first byte of the file
// made current (READ BINARY) or the status word of the last SELECT.
TEST(CpuCardTest, SelectionByIdentifierPathAndParent) {
  // mf and df select by identifier with P2 0C, so they change the current file without answering
  // any FCI; they serve as setup steps.
  const Bytes mf = {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00};
  const Bytes df = {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x10, 0x00};
  struct Case {
    const char* name;
    std::vector<Bytes> commands;
    // Only the response to the final command is kept, since each exchange overwrites it.
    Bytes last;  // the response to the last command
  } const cases[] = {
      {"path from the MF to an EF in the DF", {{0x00, 0xA4, 0x08, 0x0C, 0x04, 0x10, 0x00, 0x10, 0x01},
                                               {0x00, 0xB0, 0x00, 0x05, 0x01}}, {0x05, 0x90, 0x00}},
      {"path from the MF to an EF in the MF, from within the DF",
       {df, {0x00, 0xA4, 0x08, 0x0C, 0x02, 0x00, 0x01}, {0x00, 0xB0, 0x00, 0x00, 0x01}}, {'C', 0x90, 0x00}},
      {"path from the MF naming the MF", {{0x00, 0xA4, 0x08, 0x0C, 0x04, 0x3F, 0x00, 0x00, 0x01}}, {0x6A, 0x82}},
      {"path through an EF", {{0x00, 0xA4, 0x08, 0x0C, 0x04, 0x00, 0x01, 0x10, 0x01}}, {0x6A, 0x82}},
      {"path of an odd length", {{0x00, 0xA4, 0x08, 0x0C, 0x03, 0x10, 0x00, 0x10}}, {0x67, 0x00}},
      {"path from the current DF", {df, {0x00, 0xA4, 0x09, 0x0C, 0x02, 0x10, 0x01},
                                    {0x00, 0xB0, 0x00, 0x07, 0x01}}, {0x07, 0x90, 0x00}},
      {"path from the current DF: not from the MF", {df, {0x00, 0xA4, 0x09, 0x0C, 0x02, 0x00, 0x01}}, {0x6A, 0x82}},
      {"an EF of the DF's parent by identifier", {df, {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x00, 0x01},
                                                  {0x00, 0xB0, 0x00, 0x01, 0x01}}, {'A', 0x90, 0x00}},
      {"an EF two levels down by identifier", {mf, {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x10, 0x01}}, {0x6A, 0x82}},
      {"a child DF (P1 01)", {{0x00, 0xA4, 0x01, 0x0C, 0x02, 0x10, 0x00}, {0x00, 0xB0, 0x81, 0x02, 0x01}},
       {0x02, 0x90, 0x00}},
      {"P1 01 naming an EF", {{0x00, 0xA4, 0x01, 0x0C, 0x02, 0x00, 0x01}}, {0x6A, 0x82}},
      {"an EF (P1 02)", {{0x00, 0xA4, 0x02, 0x0C, 0x02, 0x00, 0x01}, {0x00, 0xB0, 0x00, 0x02, 0x01}},
       {'R', 0x90, 0x00}},
      {"P1 02 naming a DF", {{0x00, 0xA4, 0x02, 0x0C, 0x02, 0x10, 0x00}}, {0x6A, 0x82}},
      {"the parent DF (P1 03)", {df, {0x00, 0xA4, 0x03, 0x0C}, {0x00, 0xB0, 0x9E, 0x00, 0x01}}, {'D', 0x90, 0x00}},
      {"the MF has no parent", {mf, {0x00, 0xA4, 0x03, 0x0C}}, {0x6A, 0x82}},
      {"selecting a DF leaves no current EF", {{0x00, 0xA4, 0x00, 0x0C, 0x02, 0x00, 0x01}, df,
                                               {0x00, 0xB0, 0x00, 0x00, 0x01}}, {0x69, 0x86}},
      {"a failed SELECT keeps the current file", {{0x00, 0xA4, 0x00, 0x0C, 0x02, 0x00, 0x01},
                                                  {0x00, 0xA4, 0x08, 0x0C, 0x02, 0x77, 0x77},
                                                  {0x00, 0xB0, 0x00, 0x00, 0x01}}, {'C', 0x90, 0x00}},
      {"P1 05 is no way of selecting", {{0x00, 0xA4, 0x05, 0x0C, 0x02, 0x10, 0x00}}, {0x6A, 0x86}},
  };
  // A fresh card per case keeps the current DF and EF from one case out of the next.
  for (const Case& c : cases) {
    CpuCard card;
    card.reset();
    Bytes response;
    // exchange() must return kOk for every step, but a setup step's status word is not checked. A
    // step that fails shows only through the final response.
    for (const Bytes& command : c.commands) ASSERT_EQ(card.exchange(command, &response), kOk) << c.name;
    EXPECT_EQ(response, c.last) << c.name;
  }
}

// READ BINARY takes Le 00 as "up to 256" and ends short with 6282 where the file ends.
TEST(CpuCardTest, ReadBinaryEndsShortAtTheEndOfTheFile) {
  // EF 0001 holds 64 bytes, so every offset and Le below is measured against 64.
  CpuCard card;
  card.reset();
  Bytes response;
  ASSERT_EQ(card.exchange({0x00, 0xA4, 0x00, 0x0C, 0x02, 0x00, 0x01}, &response), kOk);
  // The expected content is the text, then zero bytes out to 64.
  const Bytes holder = [] {
    Bytes bytes(64, 0x00);
    const char text[] = "CARDHOLDER: A. N. EXAMPLE; VALID TO 2030-12";
    // sizeof text − 1 leaves out the terminating NUL, which the zero fill already covers.
    std::copy(text, text + sizeof text - 1, bytes.begin());
    return bytes;
  }();
  // Captures card by reference so every read acts on the same selected EF and returns a copy of
  // that response.
  auto read = [&](uint8_t offset, uint8_t le) {
    card.exchange({0x00, 0xB0, 0x00, offset, le}, &response);
    return response;
  };
  // Appends the status word high byte first, matching how the card ends its responses.
  auto data_then = [](const Bytes& data, uint16_t sw) {
    Bytes out = data;
    out.push_back(static_cast<uint8_t>(sw >> 8));
    out.push_back(static_cast<uint8_t>(sw));
    return out;
  };
  EXPECT_EQ(read(0, 0x00), data_then(holder, 0x6282)) << "Le 00: the whole file, which ends before 256";
  EXPECT_EQ(read(0, 0x41), data_then(holder, 0x6282)) << "one byte more than the file";
  EXPECT_EQ(read(0, 0x40), data_then(holder, 0x9000)) << "the file exactly";
  // From offset 0x3E only 64 − 62 = 2 bytes remain, so Le 00 ends short with them and 6282.
  EXPECT_EQ(read(0x3E, 0x00), data_then({0x00, 0x00}, 0x6282));
  // Offset 63 with Le 1 reaches the last byte exactly, so 9000 rather than 6282.
  EXPECT_EQ(read(0x3F, 0x01), data_then({0x00}, 0x9000));
  // An offset equal to the file size returns no data, only 6B00.
  EXPECT_EQ(read(0x40, 0x01), (Bytes{0x6B, 0x00})) << "an offset past the end";
}

TEST(CpuCardTest, ReadAndUpdateBinaryWithinTheFile) {
  CpuCard card;
  card.reset();
  Bytes response;
  // The FCI from this SELECT is left waiting and never fetched, and the next SELECT goes ahead
  // regardless.
  card.exchange({0x00, 0xA4, 0x04, 0x00, 0x07, 0xF0, 0x51, 0x53, 0x49, 0x4D, 0x41, 0x50}, &response);
  // EF 1001 is selected by identifier within the DF just selected by name.
  card.exchange({0x00, 0xA4, 0x00, 0x0C, 0x02, 0x10, 0x01}, &response);
  ASSERT_EQ(sw(response), 0x9000);
  card.exchange({0x00, 0xD6, 0x00, 0x10, 0x02, 0xAB, 0xCD}, &response);
  EXPECT_EQ(sw(response), 0x9000);
  card.exchange({0x00, 0xB0, 0x00, 0x0F, 0x04}, &response);
  // The file on a fresh card holds byte i at offset i. Reading from 0x0F shows old byte 0x0F, the
  // two written bytes, then the untouched 0x12.
  EXPECT_EQ(response, (Bytes{0x0F, 0xAB, 0xCD, 0x12, 0x90, 0x00}));
  card.exchange({0x00, 0xB0, 0x00, 0x7E, 0x04}, &response);
  // The file is 0x80 = 128 bytes long, so 0x7E leaves two.
  EXPECT_EQ(response, (Bytes{0x7E, 0x7F, 0x62, 0x82})) << "only two bytes left";
  card.exchange({0x00, 0xB0, 0x00, 0x80, 0x01}, &response);
  EXPECT_EQ(sw(response), 0x6B00);
  // Writing 2 bytes at 0x7F would run to 129, past 128. Unlike READ BINARY, UPDATE BINARY refuses
  // outright with 6700 instead of writing short.
  card.exchange({0x00, 0xD6, 0x00, 0x7F, 0x02, 1, 2}, &response);
  EXPECT_EQ(sw(response), 0x6700);
}

TEST(CpuCardTest, AShortEfIdentifierSelectsThatEfWithinTheCurrentDf) {
  CpuCard card;
  card.reset();
  Bytes response;
  // After reset the current DF is the MF, so short identifier 1 reads EF 0001.
  card.exchange({0x00, 0xB0, 0x81, 0x00, 0x0A}, &response);
  EXPECT_EQ(Bytes(response.begin(), response.end() - 2), Bytes({'C', 'A', 'R', 'D', 'H', 'O', 'L', 'D', 'E', 'R'}));
  // A READ BINARY with no short identifier now reads EF 0001, proving the short-identifier read
  // also changed the current EF.
  card.exchange({0x00, 0xB0, 0x00, 0x0C, 0x01}, &response);
  EXPECT_EQ(response, (Bytes{'A', 0x90, 0x00})) << "EF 0001 became the current EF";
  card.exchange({0x00, 0xA4, 0x00, 0x0C, 0x02, 0x10, 0x00}, &response);
  ASSERT_EQ(sw(response), 0x9000);
  // Offset 0x10 of EF 1001 on a fresh card gives bytes 0x10 and 0x11.
  card.exchange({0x00, 0xB0, 0x81, 0x10, 0x02}, &response);
  EXPECT_EQ(response, (Bytes{0x10, 0x11, 0x90, 0x00})) << "in DF 1000, identifier 1 is EF 1001";
  // Short identifier 30 was found from the MF in StatusWords but not here, since the lookup stays
  // within the current DF.
  card.exchange({0x00, 0xB0, 0x9E, 0x00, 0x01}, &response);
  EXPECT_EQ(response, (Bytes{0x6A, 0x82})) << "EF 2F00 lies in the MF, not in DF 1000";
}

TEST(ClockTest, LayoutsAndValidation) {
  const DateTime t = {2027, 1, 1, 23, 59, 58};
  uint8_t bcd[kClockBytes], binary[kClockBytes];
  encode_clock(t, true, bcd);
  encode_clock(t, false, binary);
  // Seven bytes in order: two-digit year, month, day, hour, minute, second, then a weekday. The
  // weekday is the same plain number in both layouts.
  EXPECT_EQ(std::vector<uint8_t>(bcd, bcd + 7), (std::vector<uint8_t>{0x27, 0x01, 0x01, 0x23, 0x59, 0x58, 5}));
  EXPECT_EQ(std::vector<uint8_t>(binary, binary + 7), (std::vector<uint8_t>{27, 1, 1, 23, 59, 58, 5}));
  DateTime back{};
  // Comparing through to_seconds checks that decoding gives back the same instant.
  EXPECT_EQ(decode_clock(bcd, true, &back), kOk);
  EXPECT_EQ(to_seconds(back), to_seconds(t));

  // Every field at its bounds, in both layouts: a month outside 1-12 would also have the days
  // of the month looked up outside their table.
  struct Case {
    const char* name;
    // Only six fields are given; the weekday byte stays zero. Cases expecting kOk show that
    // decode_clock accepts them without a matching weekday.
    std::array<uint8_t, 6> fields;
    bool bcd;
    Status expected;
  } const cases[] = {
      {"29 February of a leap year", {0x28, 0x02, 0x29, 0, 0, 0}, true, kOk},
      {"29 February of another year", {0x27, 0x02, 0x29, 0, 0, 0}, true, kBadClock},
      {"a year digit that is not BCD", {0x2A, 0x01, 0x01, 0, 0, 0}, true, kBadClock},
      {"hour 24", {27, 1, 1, 24, 0, 0}, false, kBadClock},
      {"the last second of a year", {0x27, 0x12, 0x31, 0x23, 0x59, 0x59}, true, kOk},
      {"month 0", {0x27, 0x00, 0x01, 0, 0, 0}, true, kBadClock},
      {"month 13", {0x27, 0x13, 0x01, 0, 0, 0}, true, kBadClock},
      {"month 0, binary", {27, 0, 1, 0, 0, 0}, false, kBadClock},
      {"month 13, binary", {27, 13, 1, 0, 0, 0}, false, kBadClock},
      {"day 0", {27, 1, 0, 0, 0, 0}, false, kBadClock},
      {"31 April", {0x27, 0x04, 0x31, 0, 0, 0}, true, kBadClock},
      {"minute 60", {27, 1, 1, 0, 60, 0}, false, kBadClock},
      {"second 60", {27, 1, 1, 0, 0, 60}, false, kBadClock},
      {"year 100", {100, 1, 1, 0, 0, 0}, false, kBadClock},
  };
  for (const Case& c : cases) {
    uint8_t data[kClockBytes] = {};
    std::copy(c.fields.begin(), c.fields.end(), data);
    DateTime decoded{};
    ASSERT_EQ(decode_clock(data, c.bcd, &decoded), c.expected) << c.name;
    if (c.expected != kOk) continue;
    uint8_t again[kClockBytes];
    encode_clock(decoded, c.bcd, again);
    // Only six bytes are compared, since encode_clock writes a computed weekday where the input
    // held zero.
    EXPECT_EQ(std::vector<uint8_t>(again, again + 6), std::vector<uint8_t>(data, data + 6)) << c.name;
  }
  Clock clock;
  // Clock::set applies the same month bounds as decode_clock.
  EXPECT_EQ(clock.set({2027, 13, 1, 0, 0, 0}), kBadClock);
  EXPECT_EQ(clock.set({2027, 0, 1, 0, 0, 0}), kBadClock);
  // The round trip through seconds must keep day 31 of month 12 in year 99 of the two-digit range.
  EXPECT_EQ(from_seconds(to_seconds({2099, 12, 31, 1, 2, 3})).day, 31);
}

TEST(ClockTest, ASetClockKeepsRunning) {
  Clock clock;
  ASSERT_EQ(clock.set({2030, 6, 15, 12, 0, 0}), kOk);
  // set() makes the clock run on from the given time rather than freezing it, so now() is that
  // time plus the time elapsed since.
  const int64_t elapsed = to_seconds(clock.now()) - to_seconds({2030, 6, 15, 12, 0, 0});
  EXPECT_GE(elapsed, 0);
  // Five seconds leaves room for a slow test machine.
  EXPECT_LE(elapsed, 5);
  // set() refuses a day the month lacks.
  EXPECT_EQ(clock.set({2030, 2, 30, 0, 0, 0}), kBadClock);
}

TEST(ClockTest, TwoDigitYearsStartAgainAfter2099) {
  const int64_t last_second = to_seconds({2099, 12, 31, 23, 59, 59});
  uint8_t bcd[kClockBytes];
  // clock_reading turns a seconds count into the DateTime the clock shows, wrapping the year
  // within its two digits.
  encode_clock(clock_reading(last_second), true, bcd);
  EXPECT_EQ(std::vector<uint8_t>(bcd, bcd + 7), (std::vector<uint8_t>{0x99, 0x12, 0x31, 0x23, 0x59, 0x59, 4}))
      << "31 December 2099 is a Thursday";
  // One second later the year byte wraps from 99 to 00, and the weekday is worked out for the
  // wrapped year.
  encode_clock(clock_reading(last_second + 1), true, bcd);
  EXPECT_EQ(std::vector<uint8_t>(bcd, bcd + 7), (std::vector<uint8_t>{0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 6}))
      << "1 January 2000 was a Saturday";
  // In the wrapped year, 31 January plus 29 February days make 60, landing on month 3 day 1. The
  // binary layout is written into the same buffer.
  encode_clock(clock_reading(last_second + 1 + 86400 * 60), false, bcd);
  EXPECT_EQ(std::vector<uint8_t>(bcd, bcd + 7), (std::vector<uint8_t>{0, 3, 1, 0, 0, 0, 3}))
      << "2000 is a leap year: 60 days on is Wednesday 1 March";
}

// Through the reader: set to the last second of 2099, the clock's next reading is one that
// qo_settime itself takes.
TEST(ClockTest, TheReadersClockWrapsAndReadsBackAsAValidTime) {
  // qo_init must hand back 10, the number every later qo_ call passes.
  ASSERT_EQ(qo_init(10, 9600), 10);
  // Only the six BCD fields are set; the rest of the buffer is zero.
  uint8_t data[512] = {0x99, 0x12, 0x31, 0x23, 0x59, 0x59};
  ASSERT_EQ(qo_settime(10, data), 0);
  // The clock is polled every 50 ms for up to 5 seconds until the year byte leaves 0x99.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(qo_gettime(10, data), 0);
  } while (data[0] == 0x99 && std::chrono::steady_clock::now() < give_up);
  // Seconds are not compared, since the clock may have moved on between the wrap and the reading.
  EXPECT_EQ(std::vector<uint8_t>(data, data + 5), (std::vector<uint8_t>{0x00, 0x01, 0x01, 0x00, 0x00}));
  EXPECT_EQ(data[6], 6);
  EXPECT_EQ(qo_settime(10, data), 0) << "what the clock reads, it takes";
  // qo_gettimehex reads the binary layout, where the wrapped year must read 0, not 100.
  ASSERT_EQ(qo_gettimehex(10, data), 0);
  EXPECT_EQ(data[0], 0) << "year 00, not 100";
  EXPECT_EQ(qo_exit(10), 0);
}

}  // namespace
}  // namespace qorvsim
