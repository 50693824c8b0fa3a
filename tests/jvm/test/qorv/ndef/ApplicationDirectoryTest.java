package qorv.ndef;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static qorv.testing.HexBytes.bytes;
import static qorv.testing.HexBytes.text;

import java.util.Arrays;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.IntStream;
import org.junit.jupiter.api.Test;

/** The application directory's CRC and layout, against vectors and blocks that others publish. */
class ApplicationDirectoryTest {
    /** 03 E1 for each of sectors 1 to 15, as formatters write sector 0 of a 1K card laid out for NDEF. */
    static final String NDEF_IDS = repeat("03E1", 15);

    static String repeat(String hex, int times) {
        return String.join("", java.util.Collections.nCopies(times, hex));
    }

    @Test
    void theCrcIsTheOneOthersCompute() {
        String[][] vectors = {
            // The example of the directory's application note: the info byte and 15 ids, then the CRC.
            {"01 01 08 01 08 01 08 00 00 00 00 00 00 04 00 03 10 03 10 02 10 02 10 00 00 00 00 00 00 11 30", "89"},
            // Random bytes and the CRC that others' public code for the directory gives them (31 and 47 bytes).
            {"5D 0A A9 C6 2A E2 BD 2D F1 CD B2 6C E1 9D F6 89 38 DA 1D 91 C6 76 32 CA C6 48 4A A4 75 B7 46", "05"},
            {"3A 83 0D E7 B0 FF 77 66 B3 ED 0F E5 D2 55 55 34 13 8A 7A B0 5E 5E 6A BD E3 FD F3 BA A3 05 85", "3B"},
            {"54 3D 2B 50 C7 0B F7 0B 2B 80 94 5D BB 07 7E D3 BB AF E1 63 BA 98 D6 4D 64 5E 51 2C 58 08 0E 47 3E 52 A5"
                + " 8D 92 B2 43 3B 6D 53 02 8C 12 D0 C4", "C8"},
            {"77 EE CF 65 1E 46 9C DB 6B C3 06 16 B4 F7 63 1C 6B 07 FD CA 44 19 31 19 7E 87 94 26 F8 D1 DA AD D3 A3 1D"
                + " 5A 5D 99 A7 DA D0 A4 97 A4 BE 34 4F", "02"},
            // Block 1's first byte as the public NDEF formatters write it for a 1K card.
            {"01" + NDEF_IDS, "14"},
            // The card laid out by another implementation: sector 1 alone holds NDEF.
            {"01 03 E1" + repeat("00", 28), "C0"},
        };
        for (String[] v : vectors) {
            byte[] data = bytes(v[0]);
            assertEquals(Integer.parseInt(v[1], 16), ApplicationDirectory.crc(data, 0, data.length), v[0]);
        }
    }

    @Test
    void anNdefDirectoryIsLaidAsOthersLayIt() throws Exception {
        ApplicationDirectory small = ApplicationDirectory.forNdef(16);
        assertEquals("1401" + NDEF_IDS, text(small.firstPart()), "blocks 1 and 2 of public formatters, byte for byte");
        assertEquals(0xC1, small.generalPurposeByte());
        assertNull(small.secondPart());
        assertEquals(IntStream.rangeClosed(1, 15).boxed().collect(Collectors.toList()),
            small.sectorsOf(ApplicationDirectory.NDEF));

        ApplicationDirectory large = ApplicationDirectory.forNdef(40);
        assertEquals("1401" + NDEF_IDS, text(large.firstPart()));
        assertEquals(0xC2, large.generalPurposeByte());
        byte[] second = large.secondPart();
        assertEquals("00" + repeat("03E1", 23), text(second).substring(2));
        assertEquals(ApplicationDirectory.crc(second, 1, 47), second[0] & 0xFF);
        List<Integer> sectors = large.sectorsOf(ApplicationDirectory.NDEF);
        assertEquals(38, sectors.size());
        assertTrue(!sectors.contains(0) && !sectors.contains(16) && sectors.contains(17) && sectors.contains(39));
        assertEquals(large, ApplicationDirectory.parse(0xC2, large.firstPart(), second));
        assertEquals(small, ApplicationDirectory.parse(0xC1, small.firstPart(), null));
    }

    @Test
    void aDirectoryReadBackNamesEachSectorsApplication() throws Exception {
        byte[] other = bytes("C0 01 03 E1" + repeat("00", 28));
        ApplicationDirectory directory = ApplicationDirectory.parse(0xC1, other, null);
        assertEquals(1, directory.version());
        assertEquals(1, directory.infoByte());
        assertEquals(Arrays.asList(1), directory.sectorsOf(ApplicationDirectory.NDEF));
        assertEquals(ApplicationDirectory.FREE, directory.applicationOf(2));
        assertEquals("application directory version 1: NDEF (stored 03 E1) in sectors [1]; free (stored 00 00) in sectors"
            + " [2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]", directory.toString());
        ApplicationDirectory changed = directory.with(7, 0x1234);
        assertEquals(Arrays.asList(7), ApplicationDirectory.parse(0xC1, changed.firstPart(), null).sectorsOf(0x1234));
        assertEquals(directory, ApplicationDirectory.parse(0x81, other, null), "the multi-application bit is not asked for");
    }

    /**
     * The example of the directory's application note, read as the note lays it out: sector 7
     * holds card holder information (stored 04 00, application code first), sectors 4 to 6 and 12
     * to 14 are free, and the others belong to applications the directory's own codes do not name.
     */
    @Test
    void theDirectorysOwnCodesAreNamed() throws Exception {
        byte[] example = bytes("89 01 01 08 01 08 01 08 00 00 00 00 00 00 04 00 03 10 03 10 02 10 02 10 00 00 00 00 00 00"
            + " 11 30");
        ApplicationDirectory directory = ApplicationDirectory.parse(0xC1, example, null);
        String[] names = new String[16];
        for (int sector = 1; sector < 16; sector++) {
            names[sector] = ApplicationDirectory.nameOf(directory.applicationOf(sector));
        }
        assertEquals(Arrays.asList(null, null, null, null, "free", "free", "free", "card holder information", null, null,
            null, null, "free", "free", "free", null), Arrays.asList(names));
        Object[][] codes = {
            {0x0000, "free"}, {0x0100, "defect"}, {0x0200, "reserved"}, {0x0300, "additional directory information"},
            {0x0400, "card holder information"}, {0x0500, "not applicable (past the card's memory)"},
            {0x03E1, "NDEF"}, {0x0600, null}, {0x0001, null}, {0x0004, null}, {0xE103, null}, {0xFFFF, null},
        };
        for (Object[] c : codes) {
            assertEquals(c[1], ApplicationDirectory.nameOf((Integer) c[0]), String.format("%04X", c[0]));
        }
    }

    /**
     * An id in words says its two bytes as the card stores them, so that neither order can be
     * misread: the note's ids put the function cluster first (NDEF's is E1, application 03; the
     * directory's own codes are cluster 00), the card stores the application code first.
     */
    @Test
    void anIdInWordsSaysItsBytesAsStored() {
        Object[][] ids = {
            {0x03E1, "NDEF (stored 03 E1)"},
            {0x0000, "free (stored 00 00)"},
            {0x0100, "defect (stored 01 00)"},
            {0x0400, "card holder information (stored 04 00)"},
            {0x0108, "function cluster 08, application code 01 (stored 01 08)"},  // the note's example, sector 1
            {0xE103, "function cluster 03, application code E1 (stored E1 03)"},  // NDEF's bytes the wrong way round
            {0x0001, "function cluster 01, application code 00 (stored 00 01)"},
        };
        for (Object[] c : ids) {
            assertEquals(c[1], ApplicationDirectory.describe((Integer) c[0]), String.format("%04X", c[0]));
        }
    }

    @Test
    void aDamagedOrUnknownDirectoryIsRefused() {
        byte[] good = ApplicationDirectory.forNdef(40).firstPart();
        byte[] second = ApplicationDirectory.forNdef(40).secondPart();
        byte[] badFirst = good.clone();
        badFirst[0] ^= 1;
        byte[] badSecond = second.clone();
        badSecond[47] = 0;
        Object[][] cases = {
            {0xC1, badFirst, null, "in sector 0 is damaged: its CRC byte is 15, but its content gives 14"},
            {0xC2, good, badSecond, "in sector 16 is damaged: its CRC byte is"},
            {0x69, good, null, "the card has no application directory: the general-purpose byte of sector 0's trailer is"
                + " 69, its top bit clear"},
            {0x40, good, null, "no application directory"},
            {0xC0, good, null, "of version 0, which is not known"},
            {0xC3, good, null, "of version 3, which is not known"},
        };
        for (Object[] c : cases) {
            FormatException e = assertThrows(FormatException.class,
                () -> ApplicationDirectory.parse((int) c[0], (byte[]) c[1], (byte[]) c[2]), (String) c[3]);
            assertTrue(e.getMessage().contains((String) c[3]), e.getMessage());
        }
        ApplicationDirectory small = ApplicationDirectory.forNdef(16);
        ApplicationDirectory large = ApplicationDirectory.forNdef(40);
        assertThrows(IllegalArgumentException.class, () -> small.applicationOf(0));
        assertThrows(IllegalArgumentException.class, () -> small.applicationOf(16));
        assertThrows(IllegalArgumentException.class, () -> large.applicationOf(16));
        assertThrows(IllegalArgumentException.class, () -> large.with(40, 1));
        assertThrows(IllegalArgumentException.class, () -> large.with(3, 0x10000));
        assertThrows(IllegalArgumentException.class, () -> ApplicationDirectory.forNdef(32));
        assertThrows(NullPointerException.class, () -> ApplicationDirectory.parse(0xC2, good, null));
        assertThrows(IllegalArgumentException.class, () -> ApplicationDirectory.parse(0xC1, new byte[31], null));
    }
}
