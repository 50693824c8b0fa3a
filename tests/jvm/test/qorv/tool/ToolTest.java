package qorv.tool;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** The command-line tool's commands and exit statuses, against the simulated reader. */
class ToolTest {
    @TempDir
    Path temp;

    String out;
    String err;

    int run(String... args) {
        ByteArrayOutputStream output = new ByteArrayOutputStream();
        ByteArrayOutputStream errors = new ByteArrayOutputStream();
        int status = new Main(new PrintStream(output, true), new PrintStream(errors, true)).run(args);
        out = new String(output.toByteArray(), StandardCharsets.UTF_8);
        err = new String(errors.toByteArray(), StandardCharsets.UTF_8);
        return status;
    }

    @Test
    void showsTheCard() {
        assertEquals(0, run("--port", "7", "card"));
        assertEquals("UID C25A197E  ATQA 0004  SAK 08", out.trim());
    }

    @Test
    void readsABlockWithAKey() {
        assertEquals(0, run("--port", "7", "read", "3", "--key", "FFFFFFFFFFFF"));
        assertEquals("block 3: 00 00 00 00 00 00 FF 07 80 69 FF FF FF FF FF FF", out.trim());
        assertEquals(1, run("--port", "7", "read", "4", "--key", "010203040506"));
        assertTrue(err.contains("qo_authentication failed with status 3"), err);
    }

    @Test
    void dumpsEveryBlockToARawImage() throws Exception {
        Path dump = temp.resolve("card.bin");
        assertEquals(0, run("--port", "7", "dump", dump.toString()));
        byte[] image = Files.readAllBytes(dump);
        assertEquals(1024, image.length);
        assertArrayEquals(new byte[] {(byte) 0xC2, 0x5A, 0x19, 0x7E}, java.util.Arrays.copyOf(image, 4));
        byte[] trailer = java.util.Arrays.copyOfRange(image, 1008, 1024);
        assertArrayEquals(new byte[] {-1, -1, -1, -1, -1, -1, -1, 0x07, (byte) 0x80, 0x69, -1, -1, -1, -1, -1, -1},
            trailer, "key A filled in, access bytes and key B as read");
    }

    @Test
    void sendsApdusAndPrintsTheStatusWords() {
        assertEquals(0, run("--port", "7", "apdu", "00A40000020001", "00B0000004"));
        assertTrue(out.startsWith("ATR 3B 8A 80 01"), out);
        assertTrue(out.contains("> 00 A4 00 00 02 00 01\n< SW 9000"), out);
        assertTrue(out.contains("< 43 41 52 44  SW 9000"), out);
    }

    @Test
    void readsAndSetsTheClockAndBeeps() {
        assertEquals(0, run("--port", "7", "clock", "set", "2030-02-03T04:05:06"));
        assertTrue(out.startsWith("2030-02-03T04:05"), out);
        assertTrue(out.contains("(BCD 30 02 03 04 05"), out);
        assertEquals(0, run("--port", "7", "beep", "3"));
    }

    @Test
    void everyFailureHasAMessageAndANonZeroStatus() {
        assertEquals(0, run("--help"));
        assertTrue(out.contains("usage: java -jar javaTQ640.jar"));
        assertEquals(2, run());
        assertTrue(err.contains("no command given"));
        assertEquals(2, run("frobnicate"));
        assertTrue(err.contains("unknown command frobnicate"));
        assertEquals(2, run("read"));
        assertEquals(2, run("--port", "x", "card"));
        assertEquals(2, run("read", "4", "--key", "FFFF"));
        assertEquals(2, run("apdu", "XYZ"));
        assertEquals(2, run("clock", "set", "yesterday"));
        assertEquals(1, run("--port", "99", "card"));
        assertTrue(err.contains("qo_init failed with status -7"), err);
        assertEquals(2, run("--port", "7", "clock", "set", "2030-02-30T00:00:00"));
        assertTrue(err.contains("not a date and time"), err);
    }
}
