package qorv.ndef;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static qorv.testing.HexBytes.bytes;
import static qorv.testing.HexBytes.text;

import java.util.Arrays;
import org.junit.jupiter.api.Test;

/** Messages encoded and decoded: several records, long ones, IDs, chunks joined, and every malformation refused in words. */
class NdefMessageTest {
    /** npm's ndef package (0.2.0) writes this for the URI https://example.org then the text "hello" (en). */
    static final String NPM_URI_AND_TEXT = "91 01 0C 55 04 65 78 61 6D 70 6C 65 2E 6F 72 67 51 01 08 54 02 65 6E 68 65 6C 6C 6F";

    @Test
    void twoRecordsAreMarkedFirstAndLastAsOthersMarkThem() throws Exception {
        NdefMessage message = new NdefMessage(NdefRecord.createUri("https://example.org"),
            NdefRecord.createTextRecord("en", "hello"));
        assertEquals(text(bytes(NPM_URI_AND_TEXT)), text(message.toByteArray()));
        assertEquals(message.toByteArray().length, message.getByteArrayLength());
        assertEquals(message, new NdefMessage(bytes(NPM_URI_AND_TEXT)));
    }

    @Test
    void longRecordsAndIdsGoBothWays() throws Exception {
        byte[] large = new byte[300];
        Arrays.fill(large, (byte) 'z');
        NdefRecord mime = NdefRecord.createMime("text/plain", large);
        byte[] encoded = mime.toByteArray();
        assertEquals("C20A0000012C", text(Arrays.copyOf(encoded, 6)), "a payload over 255 bytes has a 4-byte length");
        assertEquals(mime, new NdefMessage(encoded).getRecords()[0]);
        // 255 bytes fit a short record; others write them long, which reads the same.
        NdefRecord exactly = NdefRecord.createMime("text/plain", Arrays.copyOf(large, 255));
        assertEquals("D20AFF", text(Arrays.copyOf(exactly.toByteArray(), 3)));
        byte[] longForm = bytes("C2 0A 00 00 00 FF " + text("text/plain".getBytes(java.nio.charset.StandardCharsets.US_ASCII))
            + text(Arrays.copyOf(large, 255)));
        assertEquals(exactly, new NdefMessage(longForm).getRecords()[0]);

        NdefRecord named = new NdefRecord(NdefRecord.TNF_WELL_KNOWN, bytes("55"), bytes("72 31"), bytes("03 61"));
        NdefMessage message = new NdefMessage(named, NdefRecord.createUri("tel:1"), named);
        byte[] withIds = message.toByteArray();
        assertEquals("99010202557231", text(Arrays.copyOf(withIds, 7)), "IL set, then the ID's length after the payload's");
        NdefRecord[] read = new NdefMessage(withIds).getRecords();
        assertArrayEquals(bytes("72 31"), read[0].getId());
        assertArrayEquals(new byte[0], read[1].getId(), "an ID belongs to its record alone");
        assertEquals(message, new NdefMessage(withIds));
    }

    @Test
    void chunksAreJoinedIntoOneRecord() throws Exception {
        byte[] chunked = bytes("B1 01 03 55 04 65 78  36 00 05 61 6D 70 6C 65  56 00 04 2E 6F 72 67");
        NdefRecord[] records = new NdefMessage(chunked).getRecords();
        assertEquals(1, records.length);
        assertEquals(NdefRecord.createUri("https://example.org"), records[0]);
        assertEquals(text(bytes("D1 01 0C 55 04 65 78 61 6D 70 6C 65 2E 6F 72 67")),
            text(new NdefMessage(records).toByteArray()), "written again whole");
        NdefRecord[] withId = new NdefMessage(bytes("B9 01 01 01 55 AA 04  16 00 01 61  51 01 01 55 00")).getRecords();
        assertEquals(2, withId.length);
        assertArrayEquals(bytes("AA"), withId[0].getId(), "the first chunk's ID is the record's");
        assertEquals("https://a", withId[0].toUri());
        assertEquals("", withId[1].toUri());
    }

    @Test
    void malformedMessagesAreRefusedSayingWhatAndWhere() {
        String[][] cases = {
            {"", "an NDEF message has at least one record, but there are no bytes"},
            {"11 01 01 55 00", "record 1 (at byte 0) is not marked first (MB)"},
            {"91 01 01 55 04", "the message ends after 1 record without one marked last (ME)"},
            {"D1 01 05 55 04", "record 1 (at byte 0) has a type of 1 bytes, an ID of 0 and a payload of 5, which run past"
                + " the message's end (2 bytes left)"},
            {"D1 01", "record 1 (at byte 0) ends before its payload length"},
            {"D1", "ends before its type length"},
            {"C1 01 00 00 01 00 55", "a payload of 256, which run past"},
            {"C1 01 FF FF FF FF 55", "a payload of 4294967295, which run past"},
            {"C1 01 00 00", "ends before its payload length (4 bytes, as the record is not short)"},
            {"D9 01 00 05 55", "an ID of 5 and a payload of 0, which run past"},
            {"D9 01 00", "ends before its ID length"},
            {"D0 01 00 55", "record 1 (at byte 0): an empty record (TNF 0) has no type, ID or payload"},
            {"D5 01 00 55", "record 1 (at byte 0): a record of TNF 5 (unknown) has no type"},
            {"D7 01 00 55", "a record of TNF 7 (reserved) has no type"},
            {"D1 00 00", "a record of TNF 1 (well-known) names its type"},
            {"D6 00 00", "record 1 (at byte 0) has TNF 6 (unchanged), which only the later chunks"},
            {"91 01 00 55 D1 01 00 55", "record 2 (at byte 4) is marked first (MB), but is not the message's first"},
            {"D1 01 00 55 00", "1 byte follows the record marked last (ME), from byte 4"},
            {"D1 01 00 55 D1 01 00 55", "4 bytes follow the record marked last (ME), from byte 4"},
            {"B1 01 01 55 04 51 01 01 55 61", "chunk 2 of record 1 (at byte 5) has TNF 1 (well-known), but a chunk after"
                + " the first has TNF 6"},
            {"B1 01 01 55 04 56 01 01 55 61", "chunk 2 of record 1 (at byte 5) has a type or an ID"},
            {"B1 01 01 55 04 5E 00 01 01 AA 61", "has a type or an ID"},
            {"F1 01 01 55 04", "record 1 (at byte 0) is marked last (ME), yet more chunks follow it (CF)"},
            {"B1 01 01 55 04", "the message ends inside record 1, after its chunk 1"},
            {"B1 01 01 55 04 36 00 00", "the message ends inside record 1, after its chunk 2"},
            {"B0 00 00 56 00 01 61", "record 1 (2 chunks joined): an empty record (TNF 0)"},
        };
        for (String[] c : cases) {
            FormatException e = assertThrows(FormatException.class, () -> new NdefMessage(bytes(c[0])), c[0]);
            assertTrue(e.getMessage().contains(c[1]), c[0] + ": " + e.getMessage());
        }
    }

    @Test
    void aMessageHasRecordsAndKeepsItsOwn() {
        assertThrows(IllegalArgumentException.class, () -> new NdefMessage(new NdefRecord[0]));
        NullPointerException e = assertThrows(NullPointerException.class,
            () -> new NdefMessage(NdefRecord.createUri("tel:1"), (NdefRecord) null));
        assertEquals("record 2 is null", e.getMessage());
        NdefRecord[] records = {NdefRecord.createUri("tel:1")};
        NdefMessage message = new NdefMessage(records);
        records[0] = NdefRecord.createUri("tel:2");
        message.getRecords()[0] = NdefRecord.createUri("tel:3");
        assertEquals(NdefRecord.createUri("tel:1"), message.getRecords()[0]);
    }
}
