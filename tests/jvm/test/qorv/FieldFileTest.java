package qorv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import org.junit.jupiter.api.Test;
import qorv.reader.KeyType;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;
import qorv.reader.ReaderException;

/**
 * Run with QORV_SIM_FIELD_FILE naming a file: the environment's way, for programs in processes
 * of their own, to take the cards of ports 1 to 16 out and put them back, one interface at a
 * time, read at every call.
 */
class FieldFileTest {
    static void field(String word) throws Exception {
        Files.write(Paths.get(System.getenv("QORV_SIM_FIELD_FILE")), (word + "\n").getBytes(StandardCharsets.US_ASCII));
    }

    @Test
    void theFieldFileTakesCardsOutAndPutsThemBackOneInterfaceAtATime() throws Exception {
        field("card");
        try (Reader reader = Reader.open(2)) {
            MemoryCard card = reader.findCard();
            card.authenticate(KeyType.A, 1, MemoryCard.DEFAULT_KEY);
            reader.resetCpuCard();
            field("contact");
            assertFalse(reader.memoryCardPresent());
            assertThrows(ReaderException.class, () -> card.readBlock(4), "the memory card left");
            assertEquals(0x3B, reader.resetCpuCard().atr()[0] & 0xFF, "the CPU card stayed");
            field("contactless");
            assertThrows(ReaderException.class, reader::resetCpuCard);
            assertTrue(reader.memoryCardPresent());
            assertThrows(ReaderException.class, () -> card.readBlock(4), "back without its session");
            field("empty");
            assertFalse(reader.memoryCardPresent());
            field("card");
            assertEquals("C25A197E", reader.findCard().uidHex());
        } finally {
            field("card");
        }
    }
}
