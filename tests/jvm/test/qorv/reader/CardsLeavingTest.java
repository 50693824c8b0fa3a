package qorv.reader;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.function.BooleanSupplier;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import qorv.testing.SimulatedField;

/**
 * The Java API's presence checks as cards leave the simulated field, which the test changes
 * through the test kit: a card taken out is seen gone, even right after a command that ties the
 * card's next command to it.
 */
class CardsLeavingTest {
    SimulatedField simulated;

    @BeforeEach
    void attach() {
        simulated = SimulatedField.on(5);
    }

    @AfterEach
    void detach() {
        simulated.close();
    }

    void field(String state) {
        simulated.set(state);
    }

    /** Whether {@code condition} holds within 10 s, asked every 25 ms. */
    static boolean within10Seconds(BooleanSupplier condition) throws InterruptedException {
        long end = System.nanoTime() + 10_000_000_000L;
        while (!condition.getAsBoolean()) {
            if (System.nanoTime() - end > 0) {
                return false;
            }
            Thread.sleep(25);
        }
        return true;
    }

    /**
     * A read that fails because the card left says so first, and names NO_CARD, whether a
     * presence check saw it go before or not; once it is back, the session it lost is named.
     */
    @Test
    void aReadAfterTheCardLeftSaysSoFirst() throws Exception {
        String gone = "reading block 4 failed (status -1): the card has left the field (no card with its UID answers):"
            + " once it is back, authenticate sector 1 first";
        String back = "reading block 4 failed (status -1): the card has been out of the field since it was found, which"
            + " ended its session: authenticate sector 1 first";
        for (boolean checkedFirst : new boolean[] {false, true}) {
            field("card");
            try (Reader reader = Reader.open(5)) {
                MemoryCard card = reader.findCard();
                card.authenticate(KeyType.A, 1, MemoryCard.DEFAULT_KEY);
                field("empty");
                if (checkedFirst) {
                    assertFalse(card.stillInField());
                }
                ReaderException read = assertThrows(ReaderException.class, () -> card.readBlock(4));
                assertEquals(gone, read.getMessage(), "checked first: " + checkedFirst);
                assertEquals(ReaderStatus.NO_CARD, read.reason());
                assertEquals(-1, read.status());

                field("card");
                ReaderException again = assertThrows(ReaderException.class, () -> card.readBlock(4));
                assertEquals(back, again.getMessage(), "checked first: " + checkedFirst);
                assertEquals(ReaderStatus.NOT_AUTHENTICATED, again.reason());
                card.authenticate(KeyType.A, 1, MemoryCard.DEFAULT_KEY);
                assertEquals(16, card.readBlock(4).length, "found again, in a session of its own");
            }
        }
    }

    @Test
    void aCardTakenOutRightAfterACommandThatTiesTheNextIsSeenGone() throws Exception {
        field("card");
        try (Reader reader = Reader.open(5)) {
            MemoryCard memory = reader.findCard();
            memory.authenticate(KeyType.A, 2, MemoryCard.DEFAULT_KEY);
            memory.initValue(9, 100);
            memory.increment(9, 1);  // waits for its transfer
            CpuCard challenged = reader.resetCpuCard();
            challenged.transmitRaw(Hex.parse("00 84 00 00 08"));
            field("empty");
            assertTrue(within10Seconds(() -> !memory.stillInField()), "the memory card, a value waiting");
            assertTrue(within10Seconds(() -> !challenged.stillInField()), "the CPU card, its challenge given");

            field("card");
            CpuCard answering = reader.resetCpuCard();
            assertArrayEquals(Hex.parse("61 13"), answering.transmitRaw(Hex.parse("00 A4 00 00 02 00 01")));
            field("empty");
            assertTrue(within10Seconds(() -> !answering.stillInField()), "the CPU card, its FCI waiting");
        }
    }
}
