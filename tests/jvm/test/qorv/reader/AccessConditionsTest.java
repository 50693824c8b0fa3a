package qorv.reader;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import java.util.HashSet;
import java.util.Set;
import org.junit.jupiter.api.Test;

/**
 * Access conditions against what others published: the public datasheet tables of access
 * conditions of these 1K and 4K cards, transcribed below row by row in the datasheet's own order
 * and words, its figure of where each bit lies, and access bytes published as examples.
 */
class AccessConditionsTest {
    /**
     * The datasheet's table of access conditions for data blocks: C1 C2 C3, then who may read,
     * write, increment, and decrement, transfer, restore. (Its footnote: when the trailer lets
     * key B be read, key B cannot serve for authentication.)
     */
    static final String[] DATA_TABLE = {
        "0 0 0 | key A|B | key A|B | key A|B | key A|B",
        "0 1 0 | key A|B | never | never | never",
        "1 0 0 | key A|B | key B | never | never",
        "1 1 0 | key A|B | key B | key B | key A|B",
        "0 0 1 | key A|B | never | never | key A|B",
        "0 1 1 | key B | key B | never | never",
        "1 0 1 | key B | never | never | never",
        "1 1 1 | never | never | never | never",
    };

    /**
     * The datasheet's table of access conditions for the sector trailer: C1 C2 C3, then who may
     * read and write key A, the access bits, key B. Key B may be read under 000, 010 and 001
     * (001 being the transport configuration).
     */
    static final String[] TRAILER_TABLE = {
        "0 0 0 | never | key A | key A | never | key A | key A",
        "0 1 0 | never | never | key A | never | key A | never",
        "1 0 0 | never | key B | key A|B | never | never | key B",
        "1 1 0 | never | never | key A|B | never | never | never",
        "0 0 1 | never | key A | key A | key A | key A | key A",
        "0 1 1 | never | key B | key A|B | key B | never | key B",
        "1 0 1 | never | never | key A|B | key B | never | never",
        "1 1 1 | never | never | key A|B | never | never | never",
    };

    static AccessConditions.Allowed allowed(String words) {
        switch (words.trim()) {
            case "never":
                return AccessConditions.Allowed.NEVER;
            case "key A":
                return AccessConditions.Allowed.KEY_A;
            case "key B":
                return AccessConditions.Allowed.KEY_B;
            case "key A|B":
                return AccessConditions.Allowed.KEY_A_OR_B;
            default:
                throw new IllegalArgumentException(words);
        }
    }

    static int condition(String bits) {
        return Integer.parseInt(bits.replace(" ", "").trim(), 2);
    }

    @Test
    void everyRowIsTheDatasheetsRow() {
        Set<Integer> seen = new HashSet<>();
        for (String row : DATA_TABLE) {
            String[] cells = row.split("\\|(?! ?B)");  // "key A|B" is one cell
            int c = condition(cells[0]);
            seen.add(c);
            AccessConditions.DataRights rights = AccessConditions.dataBlockTable(c);
            assertEquals(allowed(cells[1]), rights.read(), row);
            assertEquals(allowed(cells[2]), rights.write(), row);
            assertEquals(allowed(cells[3]), rights.increment(), row);
            assertEquals(allowed(cells[4]), rights.decrementTransferRestore(), row);
        }
        for (String row : TRAILER_TABLE) {
            String[] cells = row.split("\\|(?! ?B)");
            int c = condition(cells[0]);
            seen.add(8 + c);
            AccessConditions.TrailerRights rights = AccessConditions.trailerTable(c);
            assertEquals(allowed(cells[1]), rights.readKeyA(), row);
            assertEquals(allowed(cells[2]), rights.writeKeyA(), row);
            assertEquals(allowed(cells[3]), rights.readAccessBits(), row);
            assertEquals(allowed(cells[4]), rights.writeAccessBits(), row);
            assertEquals(allowed(cells[5]), rights.readKeyB(), row);
            assertEquals(allowed(cells[6]), rights.writeKeyB(), row);
        }
        assertEquals(16, seen.size(), "all 8 data-block and all 8 trailer conditions");
    }

    /**
     * On a card, key B opens nothing while the trailer lets it be read (the footnote): the
     * rights of every group under every trailer condition are the table's, less key B's there.
     */
    @Test
    void keyBThatCanBeReadOpensNothing() {
        Set<Integer> keyBReadable = new HashSet<>();
        for (String row : TRAILER_TABLE) {
            String[] cells = row.split("\\|(?! ?B)");
            if (allowed(cells[5]) != AccessConditions.Allowed.NEVER) {
                keyBReadable.add(condition(cells[0]));
            }
        }
        assertEquals(new HashSet<>(Arrays.asList(0b000, 0b010, 0b001)), keyBReadable);
        for (int trailer = 0; trailer < 8; trailer++) {
            for (int data = 0; data < 8; data++) {
                AccessConditions conditions = AccessConditions.of(data, data, data, trailer);
                boolean readable = keyBReadable.contains(trailer);
                assertEquals(readable, conditions.keyBReadable());
                AccessConditions.DataRights table = AccessConditions.dataBlockTable(data);
                AccessConditions.DataRights rights = conditions.dataRights(1);
                AccessConditions.Allowed[][] pairs = {{table.read(), rights.read()}, {table.write(), rights.write()},
                    {table.increment(), rights.increment()},
                    {table.decrementTransferRestore(), rights.decrementTransferRestore()}};
                for (AccessConditions.Allowed[] pair : pairs) {
                    assertEquals(pair[0].allows(KeyType.A), pair[1].allows(KeyType.A), conditions.toString());
                    assertEquals(pair[0].allows(KeyType.B) && !readable, pair[1].allows(KeyType.B), conditions.toString());
                }
            }
        }
    }

    /** Freezing is the table's column "access bits, write" holding no key. */
    @Test
    void theConditionsThatFreezeAreThoseNoKeyWritesTheAccessBitsUnder() {
        for (String row : TRAILER_TABLE) {
            String[] cells = row.split("\\|(?! ?B)");
            boolean noKeyWrites = allowed(cells[4]) == AccessConditions.Allowed.NEVER;
            assertEquals(noKeyWrites, AccessConditions.of(0, 0, 0, condition(cells[0])).freezesAccessBits(), row);
        }
        assertFalse(AccessConditions.TRANSPORT.freezesAccessBits());
    }

    /**
     * The datasheet's figure of the access bytes: byte 6 holds C2 inverted (bits 7-4, groups 3
     * to 0) and C1 inverted (bits 3-0), byte 7 C1 and C3 inverted, byte 8 C3 and C2. One bit set
     * at a time lands where the figure puts it, and its inverse beside it.
     */
    @Test
    void eachBitLiesWhereTheDatasheetsFigurePutsIt() {
        for (int group = 0; group < 4; group++) {
            for (int bit = 0; bit < 3; bit++) {  // 0: C1, 1: C2, 2: C3
                int[] groups = new int[4];
                groups[group] = 4 >> bit;
                byte[] bytes = AccessConditions.of(groups[0], groups[1], groups[2], groups[3]).bytes();
                int[] expected = {0xFF, 0x0F, 0x00};  // every bit 0: the inverted halves all ones
                if (bit == 0) {
                    expected[1] |= 1 << (4 + group);   // C1 in byte 7's high half
                    expected[0] &= ~(1 << group);      // its inverse in byte 6's low half
                } else if (bit == 1) {
                    expected[2] |= 1 << group;         // C2 in byte 8's low half
                    expected[0] &= ~(1 << (4 + group));  // its inverse in byte 6's high half
                } else {
                    expected[2] |= 1 << (4 + group);   // C3 in byte 8's high half
                    expected[1] &= ~(1 << group);      // its inverse in byte 7's low half
                }
                for (int i = 0; i < 3; i++) {
                    assertEquals(expected[i], bytes[i] & 0xFF, "group " + group + ", C" + (bit + 1) + ", byte " + (6 + i));
                }
            }
        }
    }

    /** Access bytes others published, with the conditions they were said to mean. */
    @Test
    void publishedExamplesDecodeAsTheirAuthorsSaid() {
        Object[][] examples = {
            // bytes 6 to 9, then groups 0, 1, 2 and the trailer
            {"FF 07 80 69", new int[] {0b000, 0b000, 0b000, 0b001}},  // the transport configuration
            {"08 77 8F FF", new int[] {0b110, 0b110, 0b110, 0b011}},  // values recharged with key B
        };
        for (Object[] example : examples) {
            AccessConditions conditions = AccessConditions.fromBytes(Hex.parse((String) example[0]));
            int[] groups = (int[]) example[1];
            for (int group = 0; group < 4; group++) {
                assertEquals(groups[group], conditions.condition(group), example[0] + ", group " + group);
            }
            assertArrayEquals(Hex.parse((String) example[0]), conditions.bytes());
        }
        assertEquals(AccessConditions.TRANSPORT, AccessConditions.fromBytes(Hex.parse("FF 07 80 69")));
        assertArrayEquals(Hex.parse("FFFFFFFFFFFF FF078069 FFFFFFFFFFFF"), SectorTrailer.TRANSPORT.bytes());
    }

    /**
     * Every one of the 4096 combinations of the four groups makes consistent bytes that read
     * back as itself; and of all 2^24 three-byte patterns exactly those 4096 are consistent.
     */
    @Test
    void everyCombinationRoundTripsAndNoOtherBytesAreConsistent() {
        Set<Integer> made = new HashSet<>();
        for (int combination = 0; combination < 4096; combination++) {
            int g0 = combination & 7;
            int g1 = combination >> 3 & 7;
            int g2 = combination >> 6 & 7;
            int t = combination >> 9 & 7;
            AccessConditions conditions = AccessConditions.of(g0, g1, g2, t).withGeneralPurposeByte(combination & 0xFF);
            byte[] bytes = conditions.bytes();
            assertTrue(AccessConditions.consistent(bytes));
            assertEquals(conditions, AccessConditions.fromBytes(bytes));
            byte[] trailer = new byte[16];
            System.arraycopy(bytes, 0, trailer, 6, 4);
            assertEquals(conditions, AccessConditions.fromTrailer(trailer));
            made.add((bytes[0] & 0xFF) << 16 | (bytes[1] & 0xFF) << 8 | (bytes[2] & 0xFF));
        }
        assertEquals(4096, made.size());
        byte[] probe = new byte[3];
        int consistent = 0;
        for (int pattern = 0; pattern < 1 << 24; pattern++) {
            probe[0] = (byte) (pattern >> 16);
            probe[1] = (byte) (pattern >> 8);
            probe[2] = (byte) pattern;
            if (AccessConditions.consistent(probe)) {
                consistent++;
                assertTrue(made.contains(pattern), Hex.format(probe));
            }
        }
        assertEquals(4096, consistent);
    }

    @Test
    void bytesThatDisagreeWithTheirCopiesAreRefusedSayingWhy() {
        for (String bytes : new String[] {"FF 07 81 69", "FE 07 80 69", "00 00 00 00", "FF FF FF FF", "FF 0F 80 69"}) {
            IllegalArgumentException refused = assertThrows(IllegalArgumentException.class,
                () -> AccessConditions.fromBytes(Hex.parse(bytes)), bytes);
            assertTrue(refused.getMessage().contains("disagree with their inverted copies: a card would lock the sector"
                + " for good"), refused.getMessage());
            byte[] trailer = Hex.parse("A0A1A2A3A4A5" + bytes.replace(" ", "") + "B0B1B2B3B4B5");
            assertThrows(IllegalArgumentException.class, () -> SectorTrailer.fromBytes(trailer), bytes);
        }
        assertThrows(IllegalArgumentException.class, () -> AccessConditions.of(0, 8, 0, 1));
        assertThrows(IllegalArgumentException.class, () -> AccessConditions.of(-1, 0, 0, 1));
        assertThrows(IllegalArgumentException.class, () -> AccessConditions.TRANSPORT.withGeneralPurposeByte(256));
        assertThrows(IllegalArgumentException.class, () -> AccessConditions.fromBytes(new byte[2]));
    }

    /** Sectors 32 to 39 of a 4K card: five blocks to each data group, the trailer the last. */
    @Test
    void aGroupCoversOneBlockOrFive() {
        int[][] cases = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {127, 3}, {126, 2}, {128, 0}, {132, 0}, {133, 1}, {137, 1},
            {138, 2}, {142, 2}, {143, 3}, {144, 0}, {254, 2}, {255, 3}};
        for (int[] c : cases) {
            assertEquals(c[1], AccessConditions.groupOf(c[0]), "block " + c[0]);
        }
    }

    @Test
    void aTrailerRoundTripsAndNeverShowsItsKeys() {
        SectorTrailer trailer = new SectorTrailer(Key.parse("A0A1A2A3A4A5"), AccessConditions.of(0, 0, 0, 3)
            .withGeneralPurposeByte(0), Key.parse("B0B1B2B3B4B5"));
        assertArrayEquals(Hex.parse("A0A1A2A3A4A5 7F078800 B0B1B2B3B4B5"), trailer.bytes());
        assertEquals(trailer, SectorTrailer.fromBytes(trailer.bytes()));
        assertFalse(trailer.toString().contains("A0A1") || trailer.toString().contains("B0B1"), trailer.toString());
    }
}
