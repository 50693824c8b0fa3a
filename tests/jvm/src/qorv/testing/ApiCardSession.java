package qorv.testing;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.charset.StandardCharsets;
import qorv.reader.KeyType;
import qorv.reader.MemoryCard;

/**
 * The memory card's part of a session through the Java API, as assertions: the same for every
 * reader library in the simulator's place.
 */
public final class ApiCardSession {
    private ApiCardSession() {
    }

    /**
     * Authenticates {@code sector} with the default key A, writes {@code block} and reads it back,
     * and counts {@code valueBlock} from -5 up by 7 to 2.
     */
    public static void writeReadAndCount(MemoryCard card, int sector, int block, int valueBlock) {
        card.authenticate(KeyType.A, sector, MemoryCard.DEFAULT_KEY);
        byte[] data = "sixteen bytes ok".getBytes(StandardCharsets.US_ASCII);
        card.writeBlock(block, data);
        assertArrayEquals(data, card.readBlock(block));
        card.initValue(valueBlock, -5);
        card.increment(valueBlock, 7);
        card.transfer(valueBlock);
        assertEquals(2, card.readValue(valueBlock));
    }
}
