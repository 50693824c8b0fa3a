package qorv.ndef;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static qorv.testing.HexBytes.bytes;
import static qorv.testing.HexBytes.text;

import java.nio.charset.StandardCharsets;
import org.junit.jupiter.api.Test;

/** Records made by the factories and read back, against bytes others' encoders write. */
class NdefRecordTest {
    /** npm's ndef package (0.2.0) writes these for a URI record and a text record, each alone. */
    static final String NPM_URI = "D1 01 0C 55 04 65 78 61 6D 70 6C 65 2E 6F 72 67";
    static final String NPM_TEXT = "D1 01 08 54 02 65 6E 68 65 6C 6C 6F";

    @Test
    void uriAndTextRecordsAreTheBytesOthersWrite() throws Exception {
        NdefRecord uri = NdefRecord.createUri("https://example.org");
        NdefRecord hello = NdefRecord.createTextRecord("en", "hello");
        assertEquals(text(bytes(NPM_URI)), text(uri.toByteArray()));
        assertEquals(text(bytes(NPM_TEXT)), text(hello.toByteArray()));
        assertEquals("https://example.org", new NdefMessage(bytes(NPM_URI)).getRecords()[0].toUri());
        NdefRecord read = new NdefMessage(bytes(NPM_TEXT)).getRecords()[0];
        assertEquals("hello", read.toText());
        assertEquals("en", read.textLanguage());
        // An empty record, as formatters put it in an empty tag's TLV (03 03 D0 00 00 FE).
        assertEquals("D00000", text(new NdefRecord(NdefRecord.TNF_EMPTY, null, null, null).toByteArray()));
    }

    @Test
    void aUriTakesTheLongestPrefixThatBeginsIt() throws Exception {
        Object[][] cases = {
            // URI, its prefix code, the rest as written
            {"https://example.org", 0x04, "example.org"},
            {"http://www.example.org", 0x01, "example.org"},
            {"https://www.example.org", 0x02, "example.org"},
            {"http://example.org", 0x03, "example.org"},
            {"tel:+15551234", 0x05, "+15551234"},
            {"mailto:a@example.org", 0x06, "a@example.org"},
            {"ftp://anonymous:anonymous@example.org", 0x07, "example.org"},
            {"ftp://ftp.example.org", 0x08, "example.org"},
            {"ftp://example.org", 0x0D, "example.org"},
            {"urn:isbn:123", 0x13, "isbn:123"},
            {"urn:epc:id:sgtin:1", 0x1E, "sgtin:1"},
            {"urn:epc:tag:x", 0x1F, "x"},
            {"urn:epc:x", 0x22, "x"},
            {"urn:nfc:sn:1", 0x23, "sn:1"},
            {"geo:52.5,13.4", 0x00, "geo:52.5,13.4"},
            {"HTTPS://example.org", 0x00, "HTTPS://example.org"},
            {"https://bücher.example/ä", 0x04, "bücher.example/ä"},
        };
        for (Object[] c : cases) {
            NdefRecord record = NdefRecord.createUri((String) c[0]);
            byte[] payload = record.getPayload();
            assertEquals((int) c[1], payload[0], (String) c[0]);
            assertEquals(c[2], new String(payload, 1, payload.length - 1, StandardCharsets.UTF_8), (String) c[0]);
            assertEquals(c[0], record.toUri());
        }
        // Every code the table knows reads back to a URI that takes the same code again.
        for (int code = 0; code < 0x24; code++) {
            NdefRecord record = new NdefRecord(NdefRecord.TNF_WELL_KNOWN, bytes("55"), null, new byte[] {(byte) code, 'x'});
            assertEquals(code, NdefRecord.createUri(record.toUri()).getPayload()[0], "code " + code);
        }
    }

    @Test
    void malformedUriAndTextRecordsAreRefusedInWords() {
        Object[][] cases = {
            {"55", "24 78", "prefix code is 0x00 to 0x23, not 0x24"},
            {"55", "FF", "not 0xFF (reserved)"},
            {"55", "", "starts with its prefix code, but it is empty"},
            {"55", "04 C3 28", "URI is not UTF-8 text"},
            {"54", "", "starts with its status byte"},
            {"54", "05 65 6E", "language code has 5 bytes, but only 2 follow"},
            {"54", "02 65 6E C3", "text is not UTF-8 text"},
            {"54", "82 65 6E 00 68 00", "odd number of bytes, 3"},
        };
        for (Object[] c : cases) {
            NdefRecord record = new NdefRecord(NdefRecord.TNF_WELL_KNOWN, bytes((String) c[0]), null, bytes((String) c[1]));
            FormatException e = assertThrows(FormatException.class,
                () -> { record.toUri(); record.toText(); record.textLanguage(); }, (String) c[1]);
            assertTrue(e.getMessage().contains((String) c[2]), e.getMessage());
        }
    }

    @Test
    void textComesInUtf8OrUtf16WithOrWithoutAByteOrderMark() throws Exception {
        NdefRecord utf16 = NdefRecord.createTextRecord("fr-CA", "été", true);
        assertEquals("85" + text("fr-CA".getBytes(StandardCharsets.US_ASCII)) + "00E9007400E9", text(utf16.getPayload()),
            "status: UTF-16 and the language's length; the text big-endian without a mark");
        assertEquals("été", utf16.toText());
        assertEquals("fr-CA", utf16.textLanguage());
        Object[][] payloads = {
            {"82 65 6E FE FF 00 68 00 69", "hi"},   // big-endian, marked
            {"82 65 6E FF FE 68 00 69 00", "hi"},   // little-endian, marked
            {"82 65 6E 00 68 00 69", "hi"},         // big-endian, unmarked
            {"02 65 6E E2 82 AC", "€"},
            {"02 65 6E", ""},
        };
        for (Object[] c : payloads) {
            NdefRecord record = new NdefRecord(NdefRecord.TNF_WELL_KNOWN, bytes("54"), null, bytes((String) c[0]));
            assertEquals(c[1], record.toText(), (String) c[0]);
            assertEquals("en", record.textLanguage());
        }
        for (String language : new String[] {"", "e n", "é", "x".concat(new String(new char[63]).replace('\0', 'y'))}) {
            IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
                () -> NdefRecord.createTextRecord(language, "hello"));
            assertTrue(e.getMessage().startsWith("the language code is 1 to 63 letters"), e.getMessage());
        }
        assertEquals(63, NdefRecord.createTextRecord(new String(new char[63]).replace('\0', 'y'), "").getPayload()[0]);
    }

    @Test
    void mediaTypeAndExternalRecordsNameTheirType() throws Exception {
        NdefRecord mime = NdefRecord.createMime("Text/Plain; charset=utf-8", bytes("41 42"));
        assertEquals(NdefRecord.TNF_MIME_MEDIA, mime.getTnf());
        assertEquals("Text/Plain; charset=utf-8", new String(mime.getType(), StandardCharsets.US_ASCII));
        assertEquals("text/plain", mime.toMimeType());
        assertNull(mime.toUri());
        assertNull(mime.toText());
        for (String bad : new String[] {"", "text", "/plain", "text/", "text /plain", "tëxt/plain"}) {
            assertThrows(IllegalArgumentException.class, () -> NdefRecord.createMime(bad, null), bad);
        }
        NdefRecord external = NdefRecord.createExternal(" Example.com ", "MyType", bytes("01"));
        assertEquals(NdefRecord.TNF_EXTERNAL_TYPE, external.getTnf());
        assertEquals("example.com:mytype", new String(external.getType(), StandardCharsets.US_ASCII));
        assertNull(external.toMimeType());
        String[][] badExternals = {{"", "t"}, {"example.com", ""}, {"exa:mple", "t"}, {"example com", "t"}};
        for (String[] bad : badExternals) {
            assertThrows(IllegalArgumentException.class, () -> NdefRecord.createExternal(bad[0], bad[1], null),
                bad[0] + ":" + bad[1]);
        }
        NdefRecord absolute = new NdefRecord(NdefRecord.TNF_ABSOLUTE_URI, "urn:x:y".getBytes(StandardCharsets.US_ASCII),
            null, null);
        assertEquals("urn:x:y", absolute.toUri());
        NdefRecord poster = new NdefRecord(NdefRecord.TNF_WELL_KNOWN, bytes("5370"), null,
            new NdefMessage(NdefRecord.createTextRecord("en", "title"), NdefRecord.createUri("tel:1")).toByteArray());
        assertEquals("tel:1", poster.toUri(), "a smart poster's URI is its URI record's");
    }

    @Test
    void aTnfThatContradictsItsFieldsIsRefused() {
        byte[] some = bytes("01");
        Object[][] cases = {
            // TNF, type, ID, payload, what the refusal says
            {NdefRecord.TNF_EMPTY, some, null, null, "an empty record (TNF 0) has no type, ID or payload"},
            {NdefRecord.TNF_EMPTY, null, some, null, "an empty record (TNF 0)"},
            {NdefRecord.TNF_EMPTY, null, null, some, "an empty record (TNF 0)"},
            {NdefRecord.TNF_WELL_KNOWN, null, null, some, "TNF 1 (well-known) names its type"},
            {NdefRecord.TNF_MIME_MEDIA, null, null, some, "TNF 2 (media type) names its type"},
            {NdefRecord.TNF_ABSOLUTE_URI, null, null, null, "TNF 3 (absolute URI) names its type"},
            {NdefRecord.TNF_EXTERNAL_TYPE, null, null, some, "TNF 4 (external) names its type"},
            {NdefRecord.TNF_UNKNOWN, some, null, some, "TNF 5 (unknown) has no type"},
            {NdefRecord.TNF_RESERVED, some, null, some, "TNF 7 (reserved) has no type"},
            {NdefRecord.TNF_UNCHANGED, null, null, some, "TNF 6 (unchanged) marks the later chunks"},
            {(short) 8, null, null, null, "the TNF is 0 to 7, not 8"},
            {(short) -1, null, null, null, "the TNF is 0 to 7, not -1"},
            {NdefRecord.TNF_WELL_KNOWN, new byte[256], null, null, "at most 255 bytes each, not 256"},
            {NdefRecord.TNF_UNKNOWN, null, new byte[256], null, "at most 255 bytes each, not 256"},
        };
        for (Object[] c : cases) {
            IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
                () -> new NdefRecord((short) c[0], (byte[]) c[1], (byte[]) c[2], (byte[]) c[3]), (String) c[4]);
            assertTrue(e.getMessage().contains((String) c[4]), e.getMessage());
        }
        // What the TNF allows is taken.
        new NdefRecord(NdefRecord.TNF_UNKNOWN, null, some, some);
        new NdefRecord(NdefRecord.TNF_RESERVED, null, null, some);
        new NdefRecord(NdefRecord.TNF_WELL_KNOWN, new byte[255], new byte[255], new byte[70000]);
    }

    @Test
    void aRecordKeepsItsOwnCopies() {
        byte[] type = bytes("55");
        byte[] payload = bytes("04 61");
        NdefRecord record = new NdefRecord(NdefRecord.TNF_WELL_KNOWN, type, null, payload);
        type[0] = 'T';
        payload[0] = 0;
        record.getPayload()[1] = 0;
        assertArrayEquals(bytes("55"), record.getType());
        assertArrayEquals(bytes("04 61"), record.getPayload());
        assertEquals(NdefRecord.createUri("https://a"), record);
        assertEquals(NdefRecord.createUri("https://a").hashCode(), record.hashCode());
    }
}
