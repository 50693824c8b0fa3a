package qorv.reader;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import qorv.testing.ScriptedReader;

/**
 * What a presence check sends to the card, over the scripted reader library, which records
 * every call: nothing for a second after a command that ties the next one to it, then the
 * usual question; for a memory card in session, an authentication with the key the reader holds.
 */
class PresenceCheckTest {
    static final byte[] GET_RESPONSE_WITH_NOTHING_WAITING = Hex.parse("00 C0 00 00 00");

    StoppedClock clock;

    @BeforeEach
    void resetReaderAndStopTheClock() {
        ScriptedReader.reset();
        clock = StoppedClock.stop();
    }

    @AfterEach
    void startTheClock() {
        clock.close();
    }

    /** The card answers {@code response} to the next call. */
    static void answers(String response) {
        byte[] bytes = Hex.parse(response);
        ScriptedReader.writesBytes(bytes);
        ScriptedReader.writesReplyLength(bytes.length);
    }

    /** Whether the CPU card's presence check sent it anything; the check must say it is present. */
    static boolean checkAsks(CpuCard cpu) {
        ScriptedReader.reset();
        assertTrue(cpu.stillInField());
        if (ScriptedReader.callCount() == 0) {
            return false;
        }
        assertEquals("qo_cpuapdu", ScriptedReader.lastFunction());
        assertArrayEquals(GET_RESPONSE_WITH_NOTHING_WAITING, Arrays.copyOf(ScriptedReader.lastBuffer(0), 5));
        return true;
    }

    @Test
    void aCommandThatTiesTheNextOneKeepsTheCheckAway() {
        Object[][] cases = {
            // the command, the card's answer, whether a check right after it asks the card
            {"00 A4 00 0C 02 3F 00", "90 00", true},
            {"40 B0 00 00 04", "01 02 03 04 90 00", true},  // a further interindustry class, no secure messaging
            {"80 CA 00 00 00", "6D 00", true},  // a proprietary class: its low bits say nothing of chains or secure messaging
            {"8C CA 00 00 00", "6D 00", true},
            {"00 A4 00 00 02 00 01", "61 13", false},  // the FCI waits for GET RESPONSE
            {"00 84 00 00 08", "01 02 03 04 05 06 07 08 90 00", false},  // the challenge is for the next command
            {"10 D6 00 00 02 01 02", "90 00", false},  // a chain under way
            {"0C B0 00 00 0D 97 01 0A 8E 08 01 02 03 04 05 06 07 08 00", "90 00", false},  // secure messaging
            {"08 B0 00 00 04", "90 00", false},  // secure messaging, bits 4-3 01 (proprietary)
            {"60 B0 00 00 04", "90 00", false},  // secure messaging in a further interindustry class
        };
        try (Reader reader = Reader.open(1)) {
            CpuCard cpu = reader.resetCpuCard();
            for (Object[] c : cases) {
                answers((String) c[1]);
                cpu.transmitRaw(Hex.parse((String) c[0]));
                assertEquals(c[2], checkAsks(cpu), (String) c[0]);
            }
        }
    }

    /** A tie does not last: a card taken out after it must be seen gone, so the card is asked again. */
    @Test
    void theCheckAsksAgainOnceTheTieIsASecondOld() {
        try (Reader reader = Reader.open(1)) {
            CpuCard cpu = reader.resetCpuCard();
            answers("01 02 03 04 05 06 07 08 90 00");
            cpu.transmitRaw(Hex.parse("00 84 00 00 08"));
            clock.advance(Moment.TIE_HOLDS_MILLISECONDS - 1);
            assertFalse(checkAsks(cpu), "the challenge is kept for the next command");
            clock.advance(1);
            assertTrue(checkAsks(cpu), "a second on, the card is asked");
            assertTrue(checkAsks(cpu), "and from then on, at every check");
        }
    }

    @Test
    void anAnswerSaysTheCardIsThereOnlyWhileRecent() {
        try (Reader reader = Reader.open(1)) {
            CpuCard cpu = reader.resetCpuCard();
            assertFalse(cpu.answeredWithin(60_000), "no command yet");
            answers("90 00");
            cpu.transmitRaw(Hex.parse("00 A4 00 0C 02 3F 00"));
            assertTrue(cpu.answeredWithin(60_000));
            cpu.powerDown();
            assertFalse(cpu.answeredWithin(60_000), "a card taken down");

            MemoryCard card = reader.findCard();
            assertFalse(card.answeredWithin(60_000), "found, but no command yet");
            card.readBlock(4);
            assertTrue(card.answeredWithin(60_000));
            card.halt();
            assertFalse(card.answeredWithin(60_000), "a card does not answer a halt");
        }
    }

    /**
     * An authenticated card is authenticated again with the key the reader already holds for its
     * sector and key type: no key is loaded, so a reader that keeps its keys in EEPROM is not
     * written at every check. While a value waits for its transfer, nothing is sent at all.
     */
    @Test
    void anAuthenticatedCardIsAskedWithoutLoadingItsKey() {
        try (Reader reader = Reader.open(1)) {
            MemoryCard card = reader.findCard();
            card.authenticate(KeyType.B, 2, MemoryCard.DEFAULT_KEY);
            for (int i = 0; i < 3; i++) {
                ScriptedReader.reset();
                assertTrue(card.stillInField());
                assertEquals(1, ScriptedReader.callCount(), "one call, an authentication");
                assertEquals("qo_authentication", ScriptedReader.lastFunction());
                assertArrayEquals(new long[] {reader.handle(), 1, 2}, ScriptedReader.lastScalars(), "key B, sector 2");
            }
            card.increment(9, 1);
            ScriptedReader.reset();
            assertTrue(card.stillInField());
            assertEquals(0, ScriptedReader.callCount(), "the value waits for its transfer: nothing is sent");
        }
    }
}
