package qorv.tool;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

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
        ToolRun run = ToolRun.of(args);
        out = run.out;
        err = run.err;
        return run.status;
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
        assertEquals(0, run("--port", "7", "read", "4", "--key", "010203040506", "--key", "FFFFFFFFFFFF"));
        assertTrue(out.startsWith("block 4: 00"), "the second key was tried after the first: " + out);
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
        assertTrue(out.contains("> 00 A4 00 00 02 00 01\n< SW 6113"), "the FCI waits, as it came: " + out);
        assertTrue(out.contains("< 43 41 52 44  SW 9000"), out);
        assertEquals(0, run("--port", "7", "apdu", "00A4040007F05153494D4150", "00C0000015"));
        assertTrue(out.contains("< SW 6115\n> 00 C0 00 00 15\n< 6F 13"), "replies as they came: " + out);
    }

    @Test
    void readsAndSetsTheClockAndBeeps() {
        assertEquals(0, run("--port", "7", "clock", "set", "2030-02-03T04:05:06"));
        assertTrue(out.startsWith("2030-02-03T04:05"), out);
        assertTrue(out.contains("(BCD 30 02 03 04 05"), out);
        assertEquals(0, run("--port", "7", "beep", "3"));
        assertEquals("beeped 30 ms on port 7", out.trim(), "a beep says what it did");
        assertEquals(0, run("--port", "7", "beep"));
        assertEquals("beeped 100 ms on port 7", out.trim());
    }

    @Test
    void numbersAreDecimalOrHexAfter0x() {
        assertEquals(0, run("--port", "7", "read", "010"));
        assertTrue(out.startsWith("block 10:"), "010 is ten, not eight: " + out);
        assertEquals(0, run("--port", "7", "read", "08"));
        assertTrue(out.startsWith("block 8:"), out);
        assertEquals(0, run("--port", "0x7", "read", "0x0B"));
        assertTrue(out.startsWith("block 11:"), out);
    }

    /** Every input the tool cannot take: exit 2, one line naming it and its range, the usage, no stack trace. */
    @Test
    void badInputIsNamedWithItsRange() throws Exception {
        Path keys = temp.resolve("keys.txt");
        Files.write(keys, "# keys\nFFFFFFFFFFFF\n0102030405\n".getBytes(StandardCharsets.US_ASCII));
        StringBuilder longApdu = new StringBuilder("00D60000FF");
        for (int i = 0; i < 600; i++) {
            longApdu.append("00");
        }
        String[][] cases = {
            {"--port is 1 to 255, not 0", "--port", "0", "card"},
            {"--port is a number (decimal, or hex after 0x), not x", "--port", "x", "card"},
            {"--port is 1 to 255, not 99999999999", "--port", "99999999999", "card"},
            {"--baud is 9600, 19200, 38400, 57600 or 115200, not 1234", "--baud", "1234", "card"},
            {"BLOCK is 0 to 63 on a 1K card, 0 to 255 on a 4K card, not 256", "--port", "7", "read", "256"},
            {"BLOCK is 0 to 63 on a 1K card, 0 to 255 on a 4K card, not -1", "--port", "7", "read", "-1"},
            {"BLOCK is 0 to 63 on a 1K card, 0 to 255 on a 4K card, not 64 (this card is 1K)", "--port", "7", "read", "64"},
            {"BLOCK is a number (decimal, or hex after 0x), not 0x", "--port", "7", "read", "0x"},
            {"TENS_OF_MS is 0 to 255, not 0x100", "--port", "7", "beep", "0x100"},
            {"TENS_OF_MS is 0 to 255, not -1", "--port", "7", "beep", "-1"},
            {"an APDU has 4 to 512 bytes, not 605", "--port", "7", "apdu", longApdu.toString()},
            {"an APDU has 4 to 512 bytes, not 2: 00A4", "--port", "7", "apdu", "00A4"},
            {"an APDU has 4 to 512 bytes, not 2: 3F00 (each argument is one APDU: join its hex, or quote it)",
                "--port", "7", "apdu", "00A4000002", "3F00"},
            {"APDU has an odd number of hex digits, 5: 00A40 (two digits a byte)", "apdu", "00A40"},
            {"APDU is hex digits, not XYZ", "apdu", "XYZ"},
            {"the clock holds years 2000 to 2099, not 2100", "--port", "7", "clock", "set", "2100-01-01T00:00:00"},
            {"the date is YYYY-MM-DDTHH:MM:SS, a real one, not 2030-02-30T00:00:00", "clock", "set", "2030-02-30T00:00:00"},
            {"--key is a 6-byte key (12 hex digits), not FFFF", "read", "4", "--key", "FFFF"},
            {"--keys " + keys + " line 3 holds 10 hex digits; a key is 12", "--keys", keys.toString(), "card"},
            {"--key-type is A or B, not C", "--key-type", "C", "card"},
            {"--vpcd is HOST:PORT, not here", "--vpcd", "here", "pcsc"},
            {"--vpcd's port is 1 to 65534, not 65535", "--vpcd", "localhost:65535", "pcsc"},
            {"no command given"},
            {"unknown command frobnicate", "frobnicate"},
            {"unknown option --frobnicate", "--frobnicate", "card"},
            {"wrong number of arguments for read", "read"},
            {"--port needs a value", "--port"},
        };
        for (String[] c : cases) {
            String[] args = java.util.Arrays.copyOfRange(c, 1, c.length);
            assertEquals(2, run(args), String.join(" ", args) + ": " + err);
            String[] lines = err.split("\n");
            assertEquals(2, lines.length, err);
            assertTrue(lines[0].startsWith("javaTQ640: " + c[0]), String.join(" ", args) + " said: " + err);
            assertTrue(lines[1].startsWith("usage: "), err);
        }
    }

    /**
     * Every file the tool reads is checked for size before it is read, and a file it cannot use
     * is said in one line about the user's own path: exit 2, before the reader is opened.
     */
    @Test
    void filesThatCannotBeUsedAreSaidInOneLine() throws Exception {
        Path huge = temp.resolve("huge.img");
        try (java.io.RandomAccessFile file = new java.io.RandomAccessFile(huge.toFile(), "rw")) {
            file.setLength(3L << 30);  // sparse: nothing is written
        }
        Path binary = temp.resolve("short.img");
        Files.write(binary, new byte[1000]);
        Path missing = temp.resolve("none");
        String[][] cases = {
            {"FILE " + huge + " holds 3221225472 bytes, more than the tool reads (1048576)", "restore", huge.toString()},
            {"FILE /dev/zero holds more than 1048576 bytes, more than the tool reads", "restore", "/dev/zero"},
            {"--keys /dev/zero holds more than 1048576 bytes, more than the tool reads", "--keys", "/dev/zero", "card"},
            {"--keys " + huge + " holds 3221225472 bytes, more than the tool reads (1048576)", "--keys", huge.toString(),
                "card"},
            {"--keys " + binary + " is not text: keys are 12 hex digits a line", "--keys", binary.toString(), "card"},
            {"cannot read " + missing + ": no such file", "restore", missing.toString()},
            {"cannot read " + missing + ": no such file", "--keys", missing.toString(), "card"},
            {"cannot read " + temp + ": it is a folder", "restore", temp.toString()},
            {"FILE " + binary + " holds 1000 bytes; a card's image has 1024 (1K) or 4096 (4K), or is hex text", "restore",
                binary.toString()},
            {"cannot write " + missing.resolve("x.img") + ": no such folder", "dump", missing.resolve("x.img").toString()},
            {"cannot write " + temp + ": it is a folder", "dump", temp.toString()},
        };
        for (String[] c : cases) {
            String[] args = java.util.Arrays.copyOfRange(c, 1, c.length);
            assertEquals(2, run(args), String.join(" ", args) + ": " + err);
            assertEquals("javaTQ640: " + c[0] + "\n", err, String.join(" ", args));
            assertEquals("", out);
        }
        try (java.util.stream.Stream<Path> left = Files.list(temp)) {
            assertEquals(2, left.count(), "nothing made beside the two files of the test");
        }
    }

    /**
     * A keys file line that is not a key is said by its number and what is wrong, never by what
     * it holds: a key mistyped by a digit, two keys on a line, a key beside a word. Errors reach
     * terminals and logs that others read.
     */
    @Test
    void aKeysFileLineThatIsNotAKeyIsNeverShown() throws Exception {
        Path keys = temp.resolve("keys.txt");
        // the line, what is said of it
        String[][] cases = {
            {"A0A1A2A3A4A5B", "holds 13 hex digits; a key is 12"},
            {"A0A1A2A3A4A5 B0B1B2B3B4B5", "holds 24 hex digits; a key is 12"},
            {"A0:A1:A2:A3:A4", "holds 10 hex digits; a key is 12"},
            {"key=D3F7D3F7D3F7", "holds a character that is not a hex digit; a key is 12 hex digits"},
            // the last an Arabic-Indic three: a digit, but not a hex one
            {"D3F7D3F7D3F\u0663", "holds a character that is not a hex digit; a key is 12 hex digits"},
        };
        for (String[] c : cases) {
            Files.write(keys, ("FFFFFFFFFFFF\n" + c[0] + "\n").getBytes(StandardCharsets.UTF_8));
            assertEquals(2, run("--keys", keys.toString(), "card"), c[0] + ": " + err);
            assertEquals("javaTQ640: --keys " + keys + " line 2 " + c[1] + " (the line is not shown: it may hold keys)",
                err.split("\n")[0], c[0]);
            for (String part : c[0].split("[\\s:=]")) {
                assertFalse(part.length() >= 6 && err.contains(part.substring(0, 6)), c[0] + ": " + err);
            }
        }
    }

    @Test
    void helpIsACommandToo() {
        assertEquals(0, run("--help"));
        String help = out;
        assertTrue(help.startsWith("usage: java -jar javaTQ640.jar"), help);
        assertEquals(0, run("help"));
        assertEquals(help, out);
    }

    @Test
    void readerFailuresSayWhatFailedAndWhyWithTheStatus() {
        assertEquals(1, run("--port", "99", "card"));
        assertTrue(err.startsWith("javaTQ640: opening the reader on port 99 at 9600 baud failed (status -7): the port"
            + " or speed is not one the reader takes"), err);
        assertEquals(1, run("--port", "7", "read", "4", "--key", "010203040506"));
        assertEquals("javaTQ640: authentication of sector 1 with key A failed (status 3): wrong key, or the key type"
            + " does not open this sector", err.trim());
        assertEquals(1, run("--port", "99", "pcsc"));
        assertTrue(err.startsWith("javaTQ640 pcsc: opening the reader on port 99 at 9600 baud failed (status -7):"), err);
    }
}
