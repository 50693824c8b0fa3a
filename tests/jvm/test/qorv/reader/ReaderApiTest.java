package qorv.reader;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.time.LocalDateTime;
import org.junit.jupiter.api.Test;
import qorv.testing.ApiCardSession;

/** The Java-shaped API against the simulated reader. */
class ReaderApiTest {
    @Test
    void aWholeSession() {
        try (Reader reader = Reader.open(6, 38400)) {
            reader.beep(5);
            reader.display("HELLO");
            reader.displayRaw(0, new byte[] {1, 2, 3});
            reader.setBrightness(3);
            reader.setControlMode(1);
            reader.setDisplayMode(2);

            MemoryCard card = reader.findCard();
            assertEquals("C25A197E", card.uidHex());
            assertArrayEquals(new byte[] {(byte) 0xC2, 0x5A, 0x19, 0x7E}, card.uid());
            assertEquals(0x0004, card.atqa());
            assertEquals(0x08, card.sak());
            ApiCardSession.writeReadAndCount(card, 2, 9, 10);
            card.decrement(10, 3);
            card.transfer(10);
            assertEquals(-1, card.readValue(10));
            card.restore(10);
            card.transfer(8);
            assertEquals(-1, card.readValue(8));
            card.halt();
            assertEquals("C25A197E", reader.findCard().uidHex(), "a halted card is woken");

            CpuCard cpu = reader.resetCpuCard();
            assertEquals(0x3B, cpu.atr()[0] & 0xFF);
            assertArrayEquals(Hex.parse("9000"), cpu.transmit(Hex.parse("00A4 0000 02 0001")));
            assertArrayEquals(Hex.parse("6A82"), cpu.transmit(Hex.parse("00A4 0000 02 9999")));
            cpu.powerDown();
            ReaderException down = assertThrows(ReaderException.class, () -> cpu.transmit(Hex.parse("00B0000001")));
            assertEquals("qo_cpuapdu", down.operation());

            reader.setClock(LocalDateTime.of(2031, 7, 4, 12, 30, 0));
            LocalDateTime clock = reader.clock();
            assertEquals(LocalDateTime.of(2031, 7, 4, 12, 30), clock.withSecond(0));
            assertEquals(0x31, reader.clockBcd()[0]);
            reader.writeEeprom(100, new byte[] {9, 8, 7});
            assertArrayEquals(new byte[] {9, 8, 7}, reader.readEeprom(100, 3));
        }
    }

    /**
     * A refusal ends the card's session, as on real cards; the card object finds the same card
     * again before the next authentication, so that trying keys in turn works.
     */
    @Test
    void anotherKeyAfterAFailedAuthenticationWorks() {
        try (Reader reader = Reader.open(6)) {
            MemoryCard card = reader.findCard();
            assertThrows(ReaderException.class, () -> card.authenticate(KeyType.A, 1, new byte[] {1, 2, 3, 4, 5, 6}));
            assertThrows(ReaderException.class, () -> card.readBlock(4), "the card has left its session");
            card.authenticate(KeyType.A, 1, MemoryCard.DEFAULT_KEY);
            card.writeBlock(4, new byte[16]);
            assertThrows(ReaderException.class, () -> card.writeBlock(0, new byte[16]), "block 0 is read-only");
            card.authenticate(KeyType.A, 0, MemoryCard.DEFAULT_KEY);
            assertEquals(0x7E, card.readBlock(0)[3] & 0xFF);
            assertEquals("C25A197E", reader.findCard().uidHex(), "a card in session is found again");
            assertEquals("C25A197E", reader.findCard().uidHex());
        }
    }

    /**
     * Asking whether the card is still there leaves it in the state it was in: authenticated,
     * with a value waiting for its transfer, halted, or idle after a refusal.
     */
    @Test
    void stillInFieldLeavesEachStateAsItWas() {
        try (Reader reader = Reader.open(6)) {
            MemoryCard card = reader.findCard();
            int[] atqa = new int[1];
            assertThrows(ReaderException.class, () -> card.readBlock(8), "refused: the card is idle");
            assertTrue(card.stillInField());
            assertEquals(0, qorv.JavaTQ640.qo_request(reader.handle(), 0, atqa), "left idle");

            card.authenticate(KeyType.A, 2, MemoryCard.DEFAULT_KEY);
            card.initValue(9, 100);
            card.increment(9, 5);
            assertTrue(card.stillInField());
            card.transfer(9);
            assertEquals(105, card.readValue(9), "the increment waited in the card's register");
            assertTrue(card.stillInField());
            assertEquals(105, card.readValue(9), "still authenticated in sector 2");

            card.halt();
            assertTrue(card.stillInField());
            assertEquals(1, qorv.JavaTQ640.qo_request(reader.handle(), 0, atqa), "still halted: no answer to idle requests");
            assertEquals(0, qorv.JavaTQ640.qo_request(reader.handle(), 1, atqa), "woken by a request for all cards");

            CpuCard cpu = reader.resetCpuCard();
            cpu.transmit(Hex.parse("00A4 000C 02 0001"));
            assertTrue(cpu.stillInField());
            assertArrayEquals(Hex.parse("43 90 00"), cpu.transmit(Hex.parse("00B0 0000 01")), "EF 0001 still current");
            cpu.powerDown();
            assertEquals(false, cpu.stillInField(), "a card no longer powered is not in session");
        }
    }

    interface Call {
        void run() throws Exception;
    }

    /** Bad arguments are refused with the parameter named and the range given, before any native call. */
    @Test
    void argumentsAreCheckedBeforeTheFirstNativeCall() throws Exception {
        try (Reader reader = Reader.open(6)) {
            MemoryCard card = reader.findCard();
            card.authenticate(KeyType.A, 1, MemoryCard.DEFAULT_KEY);
            CpuCard cpu = reader.resetCpuCard();
            byte[] key = MemoryCard.DEFAULT_KEY;
            Object[][] cases = {
                {NullPointerException.class, "text is null", (Call) () -> reader.display(null)},
                {IllegalArgumentException.class, "text has 0 to 511 bytes, not 512", (Call) () -> reader.display(new String(new char[512]))},
                {NullPointerException.class, "bytes is null", (Call) () -> reader.displayRaw(0, null)},
                {IllegalArgumentException.class, "bytes has 0 to 512 bytes, not 65537", (Call) () -> reader.displayRaw(0, new byte[65537])},
                {IllegalArgumentException.class, "count is 0 to 512, not 513", (Call) () -> reader.readEeprom(0, 513)},
                {IllegalArgumentException.class, "count is 0 to 512, not -1", (Call) () -> reader.readEeprom(0, -1)},
                {NullPointerException.class, "bytes is null", (Call) () -> reader.writeEeprom(0, null)},
                {IllegalArgumentException.class, "bytes has 0 to 512 bytes, not 513", (Call) () -> reader.writeEeprom(0, new byte[513])},
                {IllegalArgumentException.class, "bytes has 7 bytes, not 6", (Call) () -> reader.setClockBinary(new byte[6])},
                {NullPointerException.class, "bytes is null", (Call) () -> reader.setClockBcd(null)},
                {NullPointerException.class, "time is null", (Call) () -> reader.setClock(null)},
                {IllegalArgumentException.class, "tensOfMilliseconds is 0 to 255, not 256", (Call) () -> reader.beep(256)},
                {NullPointerException.class, "type is null", (Call) () -> card.authenticate(null, 1, key)},
                {NullPointerException.class, "key is null", (Call) () -> card.authenticate(KeyType.A, 1, null)},
                {IllegalArgumentException.class, "key has 6 bytes, not 5", (Call) () -> card.authenticate(KeyType.A, 1, new byte[5])},
                {IllegalArgumentException.class, "sector is 0 to 15, not 16", (Call) () -> card.authenticate(KeyType.A, 16, key)},
                {IllegalArgumentException.class, "block is 0 to 63, not 64", (Call) () -> card.readBlock(64)},
                {IllegalArgumentException.class, "block is 0 to 63, not -1", (Call) () -> card.transfer(-1)},
                {NullPointerException.class, "bytes is null", (Call) () -> card.writeBlock(4, null)},
                {IllegalArgumentException.class, "bytes has 16 bytes, not 15", (Call) () -> card.writeBlock(4, new byte[15])},
                {IllegalArgumentException.class, "amount is 0 to 2147483647, not -1", (Call) () -> card.increment(5, -1)},
                {NullPointerException.class, "command is null", (Call) () -> cpu.transmit(null)},
                {IllegalArgumentException.class, "command has 4 to 512 bytes, not 3", (Call) () -> cpu.transmit(new byte[3])},
                {IllegalArgumentException.class, "command has 4 to 512 bytes, not 513", (Call) () -> cpu.transmit(new byte[513])},
            };
            for (Object[] c : cases) {
                @SuppressWarnings("unchecked")
                Class<? extends Throwable> expected = (Class<? extends Throwable>) c[0];
                Throwable thrown = assertThrows(expected, () -> ((Call) c[2]).run(), (String) c[1]);
                assertEquals(c[1], thrown.getMessage());
            }
            assertEquals(16, card.readBlock(4).length, "nothing reached the card: its session goes on");
            assertArrayEquals(Hex.parse("9000"), cpu.transmit(Hex.parse("00A4000C023F00")), "nor the CPU card's");
        }
    }

    @Test
    void failuresCarryTheOperationAndTheStatus() {
        try (Reader reader = Reader.open(6)) {
            MemoryCard card = reader.findCard();
            ReaderException wrongKey = assertThrows(ReaderException.class,
                () -> card.authenticate(KeyType.A, 1, new byte[] {1, 2, 3, 4, 5, 6}));
            assertEquals("qo_authentication", wrongKey.operation());
            assertEquals(3, wrongKey.status());
            ReaderException read = assertThrows(ReaderException.class, () -> card.readBlock(4));
            assertEquals("qo_read", read.operation());
            assertEquals(-1, read.status(), "reads report failures as -1");
            assertTrue(read.getMessage().contains("refused by the bridge, or a read the reader library failed"));
            ReaderException eeprom = assertThrows(ReaderException.class, () -> reader.writeEeprom(1023, new byte[2]));
            assertEquals(10, eeprom.status());
            assertThrows(IllegalArgumentException.class, () -> card.writeBlock(4, new byte[15]));
            assertThrows(IllegalArgumentException.class, () -> reader.setClock(LocalDateTime.of(1999, 1, 1, 0, 0)));
        }
        Reader closed = Reader.open(6);
        closed.close();
        closed.close();  // a second close does nothing
        assertThrows(IllegalStateException.class, () -> closed.beep(1));
        ReaderException busy = assertThrows(ReaderException.class, () -> Reader.open(17));
        assertEquals("qo_init", busy.operation());
    }
}
