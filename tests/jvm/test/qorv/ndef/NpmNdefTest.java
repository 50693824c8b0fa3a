package qorv.ndef;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static qorv.testing.HexBytes.bytes;
import static qorv.testing.HexBytes.text;
import static qorv.testing.NpmNdef.field;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Test;
import qorv.testing.NpmNdef;

/**
 * npm's ndef package (0.2.0) against ours, for every kind of record both make: what it writes we
 * read as the records it meant, and what we write it reads as ours. Its encoder and decoder are
 * others' work; ours are checked against them, not against themselves.
 */
class NpmNdefTest {
    static final String[] PREFIXES = {"", "http://www.", "https://www.", "http://", "https://", "tel:", "mailto:",
        "ftp://anonymous:anonymous@", "ftp://ftp.", "ftps://", "sftp://", "smb://", "nfs://", "ftp://", "dav://", "news:",
        "telnet://", "imap:", "rtsp://", "urn:", "pop:", "sip:", "sips:", "tftp:", "btspp://", "btl2cap://", "btgoep://",
        "tcpobex://", "irdaobex://", "file://", "urn:epc:id:", "urn:epc:tag:", "urn:epc:pat:", "urn:epc:raw:", "urn:epc:",
        "urn:nfc:"};

    /** A record as npm's script is asked for it, and as ours makes it. */
    static final class Case {
        final String request;
        final NdefRecord record;

        Case(String request, NdefRecord record) {
            this.request = request;
            this.record = record;
        }
    }

    static List<Case> cases() {
        List<Case> cases = new ArrayList<>();
        for (String prefix : PREFIXES) {
            String uri = prefix + "example";
            cases.add(new Case("uri," + field(uri), NdefRecord.createUri(uri)));
        }
        cases.add(new Case("uri," + field("https://bücher.example/ä?q=1"), NdefRecord.createUri("https://bücher.example/ä?q=1")));
        cases.add(new Case("text," + field("hello") + "," + field("en"), NdefRecord.createTextRecord("en", "hello")));
        cases.add(new Case("text," + field("grüß dich €") + "," + field("de-AT"),
            NdefRecord.createTextRecord("de-AT", "grüß dich €")));
        cases.add(new Case("text," + field("") + "," + field("fr"), NdefRecord.createTextRecord("fr", "")));
        byte[] large = new byte[300];
        for (int i = 0; i < large.length; i++) {
            large[i] = (byte) i;
        }
        cases.add(new Case("mime," + field("text/plain") + ",0102", NdefRecord.createMime("text/plain", bytes("0102"))));
        cases.add(new Case("mime," + field("application/octet-stream") + "," + text(large),
            NdefRecord.createMime("application/octet-stream", large)));
        cases.add(new Case("mime," + field("a/b") + "," + text(Arrays.copyOf(large, 255)),
            NdefRecord.createMime("a/b", Arrays.copyOf(large, 255))));
        cases.add(new Case("absolute," + field("urn:x-example:thing") + ",01",
            new NdefRecord(NdefRecord.TNF_ABSOLUTE_URI, "urn:x-example:thing".getBytes(StandardCharsets.US_ASCII), null,
                bytes("01"))));
        cases.add(new Case("external," + field("example.com:mytype") + ",CAFE",
            NdefRecord.createExternal("example.com", "mytype", bytes("CAFE"))));
        cases.add(new Case("empty", new NdefRecord(NdefRecord.TNF_EMPTY, null, null, null)));
        cases.add(new Case("record,5,,,0102", new NdefRecord(NdefRecord.TNF_UNKNOWN, null, null, bytes("0102"))));
        cases.add(new Case("record,1," + field("U") + ",7231,0474656C3A31",
            new NdefRecord(NdefRecord.TNF_WELL_KNOWN, bytes("55"), bytes("7231"), bytes("0474656C3A31"))));
        byte[] inside = new NdefMessage(NdefRecord.createUri("https://example.org"),
            NdefRecord.createTextRecord("en", "title")).toByteArray();
        cases.add(new Case("poster," + text(inside), new NdefRecord(NdefRecord.TNF_WELL_KNOWN, bytes("5370"), null, inside)));
        return cases;
    }

    /** A record as the script answers it, from ours: TNF, type, ID, payload, and the text or URI read. */
    static String described(NdefRecord record) throws FormatException {
        String value = record.toText() != null ? record.toText()
            : record.getTnf() == NdefRecord.TNF_WELL_KNOWN && Arrays.equals(record.getType(), bytes("55")) ? record.toUri()
            : null;
        return record.getTnf() + "," + text(record.getType()) + "," + text(record.getId()) + "," + text(record.getPayload())
            + "," + (value == null ? "-" : field(value));
    }

    @Test
    void npmWritesTheReferenceBytesAndSoDoWe() throws Exception {
        String uri = "uri," + field("https://example.org");
        String hello = "text," + field("hello") + "," + field("en");
        List<String> written = NpmNdef.run("encode " + uri, "encode " + hello, "encode " + uri + ";" + hello).lines;
        assertEquals(Arrays.asList("D1010C55046578616D706C652E6F7267", "D101085402656E68656C6C6F",
            "91010C55046578616D706C652E6F72675101085402656E68656C6C6F"), written);
        assertEquals(written.get(2), text(new NdefMessage(NdefRecord.createUri("https://example.org"),
            NdefRecord.createTextRecord("en", "hello")).toByteArray()));
    }

    @Test
    void whatNpmWritesWeReadAsTheRecordsItMeant() throws Exception {
        List<Case> cases = cases();
        List<String> commands = new ArrayList<>();
        for (Case c : cases) {
            commands.add("encode " + c.request);
        }
        StringBuilder all = new StringBuilder();
        for (Case c : cases) {
            all.append(all.length() == 0 ? "" : ";").append(c.request);
        }
        commands.add("encode " + all);
        List<String> written = NpmNdef.run(commands.toArray(new String[0])).lines;
        for (int i = 0; i < cases.size(); i++) {
            NdefMessage read = new NdefMessage(bytes(written.get(i)));
            assertEquals(new NdefMessage(cases.get(i).record), read, cases.get(i).request);
            if (cases.get(i).record.getPayload().length != 255) {  // npm writes 255 bytes in the long form, we in the short
                assertEquals(written.get(i), text(read.toByteArray()), "the same bytes: " + cases.get(i).request);
            }
        }
        NdefRecord[] expected = cases.stream().map(c -> c.record).toArray(NdefRecord[]::new);
        assertEquals(new NdefMessage(expected), new NdefMessage(bytes(written.get(cases.size()))), "all in one message");
    }

    @Test
    void whatWeWriteNpmReadsAsOurRecords() throws Exception {
        List<Case> cases = cases();
        List<String> commands = new ArrayList<>();
        for (Case c : cases) {
            commands.add("decode " + text(c.record.toByteArray()));
        }
        List<NdefRecord> several = new ArrayList<>();
        for (Case c : cases) {
            // npm keeps one record's ID length for the next that has none: only the last record has an ID here.
            if (c.record.getId().length == 0) {
                several.add(c.record);
            }
        }
        several.add(cases.stream().filter(c -> c.record.getId().length > 0).findFirst().get().record);
        NdefMessage message = new NdefMessage(several.toArray(new NdefRecord[0]));
        commands.add("decode " + text(message.toByteArray()));
        List<String> read = NpmNdef.run(commands.toArray(new String[0])).lines;
        for (int i = 0; i < cases.size(); i++) {
            assertEquals(described(cases.get(i).record), read.get(i), cases.get(i).request);
        }
        List<String> described = new ArrayList<>();
        for (NdefRecord record : message.getRecords()) {
            described.add(described(record));
        }
        assertEquals(String.join(";", described), read.get(cases.size()), "all in one message");
    }
}
