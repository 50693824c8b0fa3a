package qorv.reader;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import qorv.testing.ScriptedReader;

/**
 * No sector locked or frozen by accident: over the scripted reader library, which records every
 * call, a trailer that would lock its sector (access bytes that disagree with their copies) or
 * freeze it (no key could write the access bytes again) is refused before anything is sent; one
 * that freezes goes through writeTrailerAllowingFreeze, said on purpose, byte for byte.
 */
class TrailerGuardTest {
    static final Key KEY_A = Key.parse("A0A1A2A3A4A5");
    static final Key KEY_B = Key.parse("B0B1B2B3B4B5");

    @BeforeEach
    void resetReader() {
        ScriptedReader.reset();
    }

    /** The card found, 1K or (SAK 18) 4K. */
    static MemoryCard card(Reader reader, boolean fourK) {
        ScriptedReader.writesValue(fourK ? 0x18 : 0x08);
        MemoryCard card = reader.findCard();
        ScriptedReader.reset();
        return card;
    }

    static byte[] trailer(String access) {
        return Hex.parse("A0A1A2A3A4A5" + access.replace(" ", "") + "B0B1B2B3B4B5");
    }

    /** The block and bytes qo_write was last given. */
    static void assertWritten(Reader reader, int block, byte[] bytes) {
        assertEquals("qo_write", ScriptedReader.lastFunction());
        assertArrayEquals(new long[] {reader.handle(), block}, Arrays.copyOf(ScriptedReader.lastScalars(), 2));
        assertArrayEquals(bytes, Arrays.copyOf(ScriptedReader.lastBuffer(0), 16));
    }

    @Test
    void aTrailerThatWouldLockOrFreezeItsSectorIsNeverSent() {
        Object[][] cases = {
            // 4K or not, block, access bytes 6 to 9, what the refusal says (null: written)
            {false, 7, "FF 07 80 69", null},
            {false, 7, "7F 07 88 69", null},  // 011: key B writes the access bytes
            {false, 7, "F7 87 80 69", null},  // 101: key B writes them, and nothing else
            {false, 7, "FF 07 81 69", "disagree with their inverted copies"},
            {false, 63, "00 00 00 00", "disagree with their inverted copies"},
            {false, 7, "FF 0F 00 69", "trailer condition 000 lets no key write the access bytes again"},
            {false, 7, "7F 0F 08 69", "trailer condition 010 lets no key"},
            {false, 7, "F7 8F 00 69", "trailer condition 100 lets no key"},
            {false, 7, "77 8F 08 69", "trailer condition 110 lets no key"},
            {false, 7, "00 F0 FF 69", "trailer condition 111 lets no key"},  // every group 111
            {true, 143, "FF 07 81 69", "disagree with their inverted copies"},
            {true, 255, "77 87 88 69", "trailer condition 111"},
            {true, 142, "FF 07 81 69", null},  // a data block of a 16-block sector holds any bytes
            {true, 131, "00 00 00 00", null},  // block 131 is a trailer's place only in a 4-block sector
        };
        try (Reader reader = Reader.open(1)) {
            for (Object[] c : cases) {
                MemoryCard card = card(reader, (Boolean) c[0]);
                int block = (Integer) c[1];
                byte[] bytes = trailer((String) c[2]);
                String refusal = (String) c[3];
                if (refusal == null) {
                    card.writeBlock(block, bytes);
                    assertWritten(reader, block, bytes);
                    continue;
                }
                IllegalArgumentException refused = assertThrows(IllegalArgumentException.class,
                    () -> card.writeBlock(block, bytes), Arrays.toString(c));
                assertTrue(refused.getMessage().contains(refusal) && refused.getMessage().startsWith("block " + block
                    + ", the trailer of sector " + MemoryCard.sectorOf(block)), refused.getMessage());
                assertTrue(refused.getMessage().contains("nothing was sent"), refused.getMessage());
                assertEquals(0, ScriptedReader.callCount(), "nothing reached the reader: " + Arrays.toString(c));
            }
        }
    }

    @Test
    void writeTrailerRefusesToFreezeUnlessToldItMay() {
        try (Reader reader = Reader.open(1)) {
            MemoryCard card = card(reader, false);
            card.writeTrailer(5, KEY_A, AccessConditions.of(0, 0, 4, 3), KEY_B);
            assertWritten(reader, 23, new SectorTrailer(KEY_A, AccessConditions.of(0, 0, 4, 3), KEY_B).bytes());

            for (int frozen : new int[] {0, 2, 4, 6, 7}) {
                ScriptedReader.reset();
                AccessConditions conditions = AccessConditions.of(2, 2, 2, frozen);
                IllegalArgumentException refused = assertThrows(IllegalArgumentException.class,
                    () -> card.writeTrailer(5, KEY_A, conditions, KEY_B));
                assertTrue(refused.getMessage().contains("writeTrailerAllowingFreeze writes it on purpose"),
                    refused.getMessage());
                assertEquals(0, ScriptedReader.callCount());

                SectorTrailer readOnly = new SectorTrailer(KEY_A, conditions, KEY_B);
                card.writeTrailerAllowingFreeze(5, readOnly);
                assertWritten(reader, 23, readOnly.bytes());
            }
            ScriptedReader.reset();
            assertThrows(IllegalArgumentException.class, () -> card.writeTrailer(16, SectorTrailer.TRANSPORT),
                "a 1K card has sectors 0 to 15");
            assertThrows(NullPointerException.class, () -> card.writeTrailerAllowingFreeze(1, null));
            assertEquals(0, ScriptedReader.callCount());
        }
    }
}
