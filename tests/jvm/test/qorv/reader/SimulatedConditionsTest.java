package qorv.reader;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.Arrays;
import org.junit.jupiter.api.Test;

/**
 * The simulated card keeps the access conditions as {@link AccessConditions} says them (itself
 * checked against the cards' public table): every data-block condition under a trailer that lets
 * key B be read and under one that does not, each operation with each key; and every trailer
 * condition, whose access bytes a key may change exactly when the type says so. A simulator
 * kinder than a card would let a program pass here and fail at the counter.
 */
class SimulatedConditionsTest {
    static final Key KEY_A = Key.parse("A0A1A2A3A4A5");
    static final Key KEY_B = Key.parse("B0B1B2B3B4B5");
    static final int PORT = 12;

    interface Operation {
        void on(MemoryCard card);
    }

    /** Whether the card carried the operation out, authenticated afresh with {@code type}. */
    static boolean allowed(MemoryCard card, KeyType type, int sector, Operation operation) {
        card.authenticate(type, sector, type == KeyType.A ? KEY_A : KEY_B);
        try {
            operation.on(card);
            return true;
        } catch (ReaderException e) {
            return false;
        }
    }

    @Test
    void everyDataConditionAllowsWhatTheTypeSays() {
        byte[] value = Hex.parse("64000000 9BFFFFFF 64000000 08F708F7");  // 100, address 8
        Operation[] operations = {card -> card.readBlock(8), card -> card.writeBlock(8, value),
            card -> card.increment(8, 1), card -> card.decrement(8, 1)};
        for (int trailer : new int[] {0b001, 0b011}) {
            for (int data = 0; data < 8; data++) {
                AccessConditions conditions = AccessConditions.of(data, 0, 0, trailer);
                try (Reader reader = Reader.open(PORT)) {
                    MemoryCard card = reader.findCard();
                    card.authenticate(KeyType.A, 2, MemoryCard.DEFAULT_KEY);
                    card.writeBlock(8, value);
                    card.writeTrailer(2, KEY_A, conditions, KEY_B);
                    AccessConditions.DataRights rights = conditions.dataRights(0);
                    AccessConditions.Allowed[] expected = {rights.read(), rights.write(), rights.increment(),
                        rights.decrementTransferRestore()};
                    for (KeyType type : KeyType.values()) {
                        for (int i = 0; i < operations.length; i++) {
                            assertEquals(expected[i].allows(type), allowed(card, type, 2, operations[i]),
                                conditions + ", operation " + i + " with key " + type);
                        }
                    }
                }
            }
        }
    }

    /**
     * A trailer written with each condition: with each key, new access bytes are taken exactly
     * when the condition lets that key write them; under the five that freeze, by no key.
     */
    @Test
    void theAccessBytesChangeExactlyWhenTheConditionLetsAKeyWriteThem() {
        for (int trailer = 0; trailer < 8; trailer++) {
            AccessConditions conditions = AccessConditions.of(0, 0, 0, trailer);
            int writers = 0;
            for (KeyType type : KeyType.values()) {
                try (Reader reader = Reader.open(PORT)) {
                    MemoryCard card = reader.findCard();
                    card.authenticate(KeyType.A, 3, MemoryCard.DEFAULT_KEY);
                    card.writeTrailerAllowingFreeze(3, new SectorTrailer(KEY_A, conditions, KEY_B));
                    AccessConditions changed = AccessConditions.of(0, 0, 0, trailer).withGeneralPurposeByte(0x42);
                    boolean taken = allowed(card, type, 3,
                        c -> c.writeTrailerAllowingFreeze(3, new SectorTrailer(KEY_A, changed, KEY_B)));
                    card.authenticate(KeyType.A, 3, KEY_A);  // key A reads the access bytes under every condition
                    byte[] access = Arrays.copyOfRange(card.readBlock(15), 6, 10);
                    boolean expected = conditions.trailerRights().writeAccessBits().allows(type);
                    assertArrayEquals((expected ? changed : conditions).bytes(), access, conditions + ", key " + type);
                    if (expected) {
                        assertEquals(true, taken);
                        writers++;
                    }
                }
            }
            assertEquals(conditions.freezesAccessBits(), writers == 0, conditions.toString());
        }
    }
}
