package qorv.tool;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static qorv.testing.HexBytes.bytes;
import static qorv.testing.HexBytes.text;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import qorv.testing.MemoryCardImages;

/**
 * {@code ndef read}, {@code write} and {@code format} over the simulated reader, whose card this
 * test loads from an image (QORV_SIM_CARD) and finds saved back after each command (QORV_SIM_SAVE=1).
 */
class NdefCommandTest {
    static final Path CARD = Paths.get(System.getenv("QORV_SIM_CARD"));

    @TempDir
    Path temp;

    String out;
    String err;

    int run(String... args) {
        ToolRun run = ToolRun.of(args);
        out = run.out;
        err = run.err;
        return run.status;
    }

    @Test
    void aCardIsFormattedWrittenAndReadThroughTheTool() throws Exception {
        Files.write(CARD, MemoryCardImages.freshCard(64));
        assertEquals(0, run("ndef", "format", "0123456789AB"), err);
        assertEquals("formatted the card for NDEF: 15 sectors, a message of up to 716 bytes; every sector's key B is"
            + " now 0123456789AB (keep it: it alone rewrites the trailers)", out.trim());
        assertEquals(0, run("ndef", "read"), err);
        assertEquals("no NDEF message on the card (it holds up to 716 bytes)", out.trim());

        assertEquals(0, run("ndef", "write", "uri", "https://example.org"), err);
        assertEquals("wrote an NDEF message of 16 bytes to the card (it holds up to 716)", out.trim());
        assertEquals(0, run("ndef", "read"), err);
        assertEquals("NDEF message of 16 bytes (the card holds up to 716):\nrecord 1: URI https://example.org", out.trim());

        assertEquals(0, run("ndef", "write", "text", "grüß dich", "de"), err);
        Path saved = temp.resolve("message.ndef");
        assertEquals(0, run("ndef", "read", saved.toString()), err);
        assertTrue(out.contains("record 1: text (de) grüß dich\n"), out);
        assertEquals(text(bytes("D1 01 0E 54 02 64 65")) + text("grüß dich".getBytes(StandardCharsets.UTF_8)),
            text(Files.readAllBytes(saved)));

        Path message = temp.resolve("two.ndef");
        Files.write(message, bytes("91 01 0C 55 04 65 78 61 6D 70 6C 65 2E 6F 72 67 19 01 03 02 54 72 31 02 65 6E"
            + " 52 0A 04 74 65 78 74 2F 70 6C 61 69 6E 01 02 03 04"));
        assertEquals(0, run("ndef", "write", "file", message.toString()), err);
        assertEquals(0, run("ndef", "read"), err);
        assertEquals("NDEF message of 43 bytes (the card holds up to 716):\n"
            + "record 1: URI https://example.org\n"
            + "record 2: text (en)  (ID 7231)\n"
            + "record 3: media type text/plain, 4 bytes: 01 02 03 04", out.trim());
    }

    @Test
    void theCardOfAnotherImplementationIsRead() throws Exception {
        Files.write(CARD, MemoryCardImages.ndefCardOfAnotherImplementation());
        assertEquals(0, run("ndef", "read"), err);
        assertEquals("NDEF message of 28 bytes (the card holds up to 44):\nrecord 1: URI https://example.org\n"
            + "record 2: text (en) hello", out.trim());
    }

    @Test
    void whatCannotBeDoneIsSaidInALineAndNothingIsWritten() throws Exception {
        byte[] fresh = MemoryCardImages.freshCard(64);
        Path notAMessage = temp.resolve("not-a-message");
        Files.write(notAMessage, bytes("D1 01 05 55 04"));
        Path large = temp.resolve("large");
        byte[] payload = new byte[800];
        Files.write(large, new qorv.ndef.NdefMessage(qorv.ndef.NdefRecord.createMime("a/b", payload)).toByteArray());
        byte[] formatted = cardAfter(fresh, "ndef", "format", "0123456789AB");
        Object[][] cases = {
            // card, command line, exit status, the line said
            {fresh, new String[] {"ndef"}, 2, "ndef needs read, write or format"},
            {fresh, new String[] {"ndef", "erase"}, 2, "ndef is read, write or format, not erase"},
            {fresh, new String[] {"ndef", "format"}, 2, "wrong number of arguments for ndef format"},
            {fresh, new String[] {"ndef", "format", "0123"}, 2, "KEY_B is a 6-byte key (12 hex digits), not 0123"},
            {fresh, new String[] {"ndef", "write"}, 2, "ndef write needs uri URI, text TEXT [LANGUAGE] or file FILE"},
            {fresh, new String[] {"ndef", "write", "url", "x"}, 2, "ndef write takes uri, text or file, not url"},
            {fresh, new String[] {"ndef", "write", "uri"}, 2, "wrong number of arguments for ndef write uri"},
            {fresh, new String[] {"ndef", "write", "uri", ""}, 2, "the URI is empty"},
            {fresh, new String[] {"ndef", "write", "text", "hi", "en US"}, 2, "the language code is 1 to 63 letters"},
            {fresh, new String[] {"ndef", "write", "file", notAMessage.toString()}, 2, "FILE " + notAMessage
                + " is not an NDEF message: record 1 (at byte 0) has a type of 1 bytes"},
            {fresh, new String[] {"ndef", "write", "file", temp.resolve("missing").toString()}, 2, "cannot read "
                + temp.resolve("missing") + ": no such file"},
            {fresh, new String[] {"ndef", "read", temp.resolve("no/such/folder").toString()}, 2, "cannot write"},
            {fresh, new String[] {"ndef", "read"}, 1, "sector 0 does not open with the directory's public key A,"
                + " A0A1A2A3A4A5: the card holds no NDEF directory (format lays one)"},
            {fresh, new String[] {"ndef", "write", "uri", "tel:1"}, 1,
                "sector 0 does not open with the directory's public key A"},
            {formatted, new String[] {"ndef", "write", "file", large.toString()}, 1, "the message has 809 bytes, more"
                + " than this card holds: 716 in 15 NDEF sectors; nothing was written"},
            {formatted, new String[] {"ndef", "format", "FFFFFFFFFFFF"}, 1, "sector 0 opens with neither key A"
                + " FFFFFFFFFFFF of a card in transport state, nor the new key B as key B: give the card's keys;"
                + " nothing was written"},
        };
        for (Object[] c : cases) {
            String[] args = (String[]) c[1];
            String line = String.join(" ", args);
            Files.write(CARD, (byte[]) c[0]);
            assertEquals((int) c[2], run(args), line + ": " + err);
            assertTrue(err.startsWith("javaTQ640: " + c[3]), line + ": " + err);
            assertTrue(err.trim().split("\n").length <= ((int) c[2] == 2 ? 2 : 1) && !err.contains("\tat "),
                line + ": a line (and the usage), no stack trace: " + err);
            assertArrayEquals((byte[]) c[0], Files.readAllBytes(CARD), line + ": the card as it was");
        }
    }

    /** The card after the tool ran {@code args} on {@code image}. */
    byte[] cardAfter(byte[] image, String... args) throws Exception {
        Files.write(CARD, image);
        run(args);
        return Files.readAllBytes(CARD);
    }
}
