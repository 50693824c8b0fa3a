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
            assertArrayEquals(Hex.parse("6F 11 80 02 00 40 82 01 01 83 02 00 01 88 01 08 8A 01 05 90 00"), cpu.transmit(Hex.parse("00A4 0000 02 0001")),
                "the FCI, which waited behind 61xx");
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
        try (StoppedClock stopped = StoppedClock.stop(); Reader reader = Reader.open(6)) {
            MemoryCard card = reader.findCard();
            int[] atqa = new int[1];
            assertThrows(ReaderException.class, () -> card.readBlock(8), "refused: the card is idle");
            assertTrue(card.stillInField());
            assertEquals(0, qorv.JavaTQ640.qo_request(reader.handle(), 0, atqa), "left idle");

            card.authenticate(KeyType.A, 2, MemoryCard.DEFAULT_KEY);
            card.initValue(9, 100);
            card.increment(9, 5);
            stopped.advance(Moment.TIE_HOLDS_MILLISECONDS - 1);  // a transfer may come up to a second later
            assertTrue(card.stillInField());
            card.transfer(9);
            assertEquals(105, card.readValue(9), "the increment waited in the card's register");
            assertTrue(card.stillInField());
            assertEquals(105, card.readValue(9), "still authenticated in sector 2");
            char[] otherKey = {1, 2, 3, 4, 5, 6};
            assertEquals(0, qorv.JavaTQ640.qo_load_key(reader.handle(), 0, 2, otherKey), "another key where the session's was");
            assertTrue(card.stillInField());
            assertEquals(105, card.readValue(9), "authenticated again with the session's key");

            card.halt();
            assertTrue(card.stillInField());
            assertEquals(1, qorv.JavaTQ640.qo_request(reader.handle(), 0, atqa), "still halted: no answer to idle requests");
            assertEquals(0, qorv.JavaTQ640.qo_request(reader.handle(), 1, atqa), "woken by a request for all cards");

            CpuCard cpu = reader.resetCpuCard();
            cpu.transmit(Hex.parse("00A4 000C 02 0001"));
            assertTrue(cpu.stillInField());
            assertArrayEquals(Hex.parse("43 90 00"), cpu.transmit(Hex.parse("00B0 0000 01")), "EF 0001 still current");
            assertArrayEquals(Hex.parse("61 13"), cpu.transmitRaw(Hex.parse("00A4 0000 02 0001")));
            assertTrue(cpu.stillInField());
            assertArrayEquals(Hex.parse("6F 11"), java.util.Arrays.copyOf(cpu.transmit(Hex.parse("00C0 0000 13")), 2),
                "the FCI still waits for GET RESPONSE");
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
            byte[] key = MemoryCard.DEFAULT_KEY.bytes();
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
                {NullPointerException.class, "key is null", (Call) () -> card.authenticate(KeyType.A, 1, (byte[]) null)},
                {NullPointerException.class, "key is null", (Call) () -> card.authenticate(KeyType.A, 1, (Key) null)},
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
                {IllegalArgumentException.class, "command has 4 to 512 bytes, not 2", (Call) () -> cpu.transmitRaw(new byte[2])},
                {NullPointerException.class, "hex is null", (Call) () -> Hex.parse(null)},
                {IllegalArgumentException.class, "an odd number of hex digits, 5, two a byte: 00A40", (Call) () -> Hex.parse("00A40")},
                {IllegalArgumentException.class, "not hex bytes: 00G0", (Call) () -> Hex.parse("00G0")},
                {IllegalArgumentException.class, "key has 6 bytes, not 5", (Call) () -> Key.parse("FFFFFFFFFF")},
                {IllegalArgumentException.class, "key is not hex bytes: 12 hex digits, with spaces or colons between"
                    + " them if wished", (Call) () -> Key.parse("A0A1A2A3A4AG")},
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

    /** A failure says what failed and why in words; the operation and the raw status stay. */
    @Test
    void failuresSayWhatFailedAndWhyWithTheStatus() {
        try (Reader reader = Reader.open(6)) {
            MemoryCard card = reader.findCard();
            ReaderException wrongKey = assertThrows(ReaderException.class,
                () -> card.authenticate(KeyType.A, 1, Key.parse("010203040506")));
            assertEquals("qo_authentication", wrongKey.operation());
            assertEquals(3, wrongKey.status());
            assertEquals(ReaderStatus.AUTHENTICATION_FAILED, wrongKey.reason());
            assertEquals("authentication of sector 1 with key A failed (status 3): wrong key, or the key type does not"
                + " open this sector", wrongKey.getMessage());
            card.authenticate(KeyType.A, 1, MemoryCard.DEFAULT_KEY);
            ReaderException nothingWaits = assertThrows(ReaderException.class, () -> card.transfer(5));
            assertEquals(ReaderStatus.OUT_OF_RANGE, nothingWaits.reason());
            assertEquals("the transfer to block 5 failed (status 7): there is nothing to transfer: increment, decrement"
                + " or restore first, then transfer (any other command in between, a presence check a second later"
                + " included, empties the card's register)", nothingWaits.getMessage());
            ReaderException eeprom = assertThrows(ReaderException.class, () -> reader.writeEeprom(1023, new byte[2]));
            assertEquals(10, eeprom.status());
            assertEquals("writing the EEPROM failed (status 10): the address and count reach beyond the EEPROM",
                eeprom.getMessage());
        }
        Reader closed = Reader.open(6);
        closed.close();
        closed.close();  // a second close does nothing
        assertThrows(IllegalStateException.class, () -> closed.beep(1));
        ReaderException badPort = assertThrows(ReaderException.class, () -> Reader.open(17));
        assertEquals("qo_init", badPort.operation());
        assertEquals(-7, badPort.status());
        assertEquals(ReaderStatus.OUT_OF_RANGE, badPort.reason());
        assertTrue(badPort.getMessage().startsWith("opening the reader on port 17 at 9600 baud failed (status -7):"
            + " the port or speed is not one the reader takes (the simulated reader: ports 1 to 16"), badPort.getMessage());
        try (Reader open = Reader.open(6)) {
            assertEquals(6, open.handle());
            ReaderException busy = assertThrows(ReaderException.class, () -> Reader.open(6));
            assertEquals(ReaderStatus.PORT_BUSY, busy.reason());
            assertTrue(busy.getMessage().endsWith("(status -13): the port is already open in this process: close the"
                + " reader that holds it"), busy.getMessage());
        }
    }

    /**
     * A failed read is -1 whatever the reader library said; the message says what this card
     * object knows of its session instead, which tells the likely causes apart, and reason()
     * names the cause as a write's status names it, the -1 kept as the status.
     */
    @Test
    void aFailedReadSaysWhatTheSessionKnows() {
        String[][] cases = {
            // what is done before reading block 4 (sector 1), then the message's cause, and its name
            {"nothing", "sector 1 was not authenticated in this session: authenticate it first", "NOT_AUTHENTICATED"},
            {"wrong key", "sector 1 was not authenticated in this session (the last refusal ended it): authenticate it"
                + " first", "NOT_AUTHENTICATED"},
            {"sector 0", "sector 1 was not authenticated in this session (sector 0 is): authenticate it first",
                "NOT_AUTHENTICATED"},
            {"key B", "sector 1 was authenticated with key B, whose read its access bits deny (the card still answers)",
                "ACCESS_DENIED"},
        };
        for (String[] c : cases) {
            try (Reader reader = Reader.open(6)) {
                MemoryCard card = reader.findCard();
                switch (c[0]) {
                    case "wrong key":
                        assertThrows(ReaderException.class, () -> card.authenticate(KeyType.A, 1, Key.parse("000000000000")));
                        break;
                    case "sector 0":
                        card.authenticate(KeyType.A, 0, MemoryCard.DEFAULT_KEY);
                        break;
                    case "key B":
                        card.authenticate(KeyType.B, 1, MemoryCard.DEFAULT_KEY);  // fresh trailers let key B be read
                        break;
                    default:
                        break;
                }
                ReaderException read = assertThrows(ReaderException.class, () -> card.readBlock(4), c[0]);
                assertEquals("qo_read", read.operation());
                assertEquals(-1, read.status());
                assertEquals(ReaderStatus.valueOf(c[2]), read.reason(), c[0]);
                assertEquals("reading block 4 failed (status -1): " + c[1], read.getMessage());
            }
        }
        try (Reader reader = Reader.open(6)) {
            MemoryCard card = reader.findCard();
            ReaderException write = assertThrows(ReaderException.class, () -> card.writeBlock(4, new byte[16]));
            assertEquals(ReaderStatus.NOT_AUTHENTICATED, write.reason(), "a write's refusal names the cause as a read's");
        }
    }

    /** Every status the simulated reader and the PC/SC reader library define is named, with its number. */
    @Test
    void everyStatusOfTheReaderLibrariesIsNamed() throws Exception {
        java.nio.file.Path source = java.nio.file.Paths.get(System.getProperty("test.source"));
        java.util.regex.Pattern status = java.util.regex.Pattern.compile("^\\s*k(\\w+) = (\\d+),", java.util.regex.Pattern.MULTILINE);
        int named = 0;
        for (String file : new String[] {"simulator/status.h", "pcsc/session.h"}) {
            String text = new String(java.nio.file.Files.readAllBytes(source.resolve(file)), java.nio.charset.StandardCharsets.UTF_8);
            java.util.regex.Matcher found = status.matcher(text);
            while (found.find()) {
                int code = Integer.parseInt(found.group(2));
                assertTrue(ReaderStatus.of(code) != null, file + ": k" + found.group(1) + " = " + code + " has no name");
                named++;
            }
        }
        assertTrue(named >= 15 + 15, "both tables were read: " + named);
        // The users' table of statuses, in docs/using.md, names each one with its number.
        String docs = new String(java.nio.file.Files.readAllBytes(source.resolve("docs/using.md")),
            java.nio.charset.StandardCharsets.UTF_8);
        for (ReaderStatus each : ReaderStatus.values()) {
            assertTrue(docs.contains("\n| " + each.code() + " | `" + each.name() + "` | "), "docs/using.md: " + each);
        }
        assertEquals(null, ReaderStatus.of(18));
        assertEquals(null, new ReaderException("qo_beep", 42).reason());
        assertEquals("the beep failed (status 42): a status that neither the simulated reader nor the PC/SC reader"
            + " library gives; the reader library's documentation says what it means", new ReaderException("qo_beep", 42).getMessage());
    }

    /** Keys cannot be changed behind their users' backs, the default key least of all. */
    @Test
    void keysAreImmutable() {
        byte[] bytes = MemoryCard.DEFAULT_KEY.bytes();
        bytes[0] = 0;
        byte[] given = Hex.parse("A0A1A2A3A4A5");
        Key key = Key.of(given);
        given[0] = 0;
        assertEquals(Key.parse("A0 A1 A2 A3 A4 A5"), key);
        assertEquals("FFFFFFFFFFFF", Hex.format(MemoryCard.DEFAULT_KEY.bytes()));
        try (Reader reader = Reader.open(6)) {
            reader.findCard().authenticate(KeyType.A, 1, MemoryCard.DEFAULT_KEY);
        }
    }

    /**
     * transmit follows 61xx and 6Cxx as javax.smartcardio does (the same bytes as the provider's
     * channel gives in the smartcardio tests); transmitRaw returns the card's answer as it came.
     */
    @Test
    void transmitFollows61xxAnd6CxxAndTransmitRawDoesNot() {
        try (Reader reader = Reader.open(6)) {
            CpuCard cpu = reader.resetCpuCard();
            // A SELECT by name without Le: the FCI waits behind 61xx, as with a T=0 card.
            byte[] selectByName = Hex.parse("00 A4 04 00 07 F0 51 53 49 4D 41 50");
            byte[] fci = Hex.parse("6F 13 82 01 38 83 02 10 00 84 07 F0 51 53 49 4D 41 50 8A 01 05 90 00");
            assertArrayEquals(Hex.parse("61 15"), cpu.transmitRaw(selectByName));
            assertArrayEquals(fci, cpu.transmit(selectByName));
            // A GET RESPONSE asking for more than waits: 6Cxx, and transmit asks again with Le xx.
            assertArrayEquals(Hex.parse("61 15"), cpu.transmitRaw(selectByName));
            assertArrayEquals(Hex.parse("6C 15"), cpu.transmitRaw(Hex.parse("00 C0 00 00 20")));
            assertArrayEquals(Hex.parse("61 15"), cpu.transmitRaw(selectByName));
            assertArrayEquals(fci, cpu.transmit(Hex.parse("00 C0 00 00 20")));
            assertArrayEquals(Hex.parse("6A 82"), cpu.transmit(Hex.parse("00 A4 00 00 02 99 99")));
        }
    }
}
