package qorv.tool;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.FileTime;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import qorv.testing.HexBytes;
import qorv.testing.MemoryCardImages;
import qorv.testing.Processes;
import qorv.testing.Processes.Outcome;

/**
 * The tool's --simulator=FILE, each run a JVM of its own on the jar, as a user runs it: the
 * simulated memory card kept in a file from one run to the next, made when missing, written back
 * whole when a command succeeds, and left as it was by a command that fails or changes nothing.
 */
class SimulatedCardFileTest {
    static final Path JAR = Paths.get(System.getProperty("test.build")).resolve("lib/javaTQ640.jar");
    static final String PORT = "15";

    @TempDir
    Path temp;

    String out;
    String err;

    /** Runs the tool; its output in {@code out}, and the first line of errors, if any, in {@code err}. */
    int run(String... args) throws Exception {
        List<String> command = new ArrayList<>(Arrays.asList(
            Paths.get(System.getProperty("java.home"), "bin", "java").toString(), "-jar", JAR.toString()));
        command.addAll(Arrays.asList(args));
        ProcessBuilder builder = new ProcessBuilder(command);
        builder.environment().keySet().removeIf(name -> name.startsWith("QORV_SIM_") || name.equals("LD_LIBRARY_PATH"));
        Outcome outcome = Processes.run(builder);
        out = outcome.exit == 0 ? outcome.output : "";
        err = outcome.exit == 0 ? "" : outcome.output;
        return outcome.exit;
    }

    @Test
    void aRestoredImageIsThereForTheNextRunsDump() throws Exception {
        Path card = temp.resolve("card.img");
        assertEquals(0, run("--port", PORT, "--simulator=" + card, "card"), err);
        assertEquals("UID C25A197E  ATQA 0004  SAK 08", out.trim());
        byte[] fresh = Files.readAllBytes(card);
        assertEquals(1024, fresh.length, "made when missing: a fresh 1K card, raw");
        byte[] edited = fresh.clone();
        byte[] text = "edited by a test".getBytes(StandardCharsets.US_ASCII);
        System.arraycopy(text, 0, edited, 16 * 5, 16);
        Path edit = temp.resolve("edited.img");
        Files.write(edit, edited);
        assertEquals(0, run("--port", PORT, "--simulator=" + card, "restore", edit.toString()), err);
        Path again = temp.resolve("again.img");
        assertEquals(0, run("--port", PORT, "--simulator=" + card, "dump", again.toString()), err);
        assertArrayEquals(edited, Files.readAllBytes(again));
        assertArrayEquals(edited, Files.readAllBytes(card));
    }

    @Test
    void aHexImageIsWrittenBackAsHexTextWithItsComments() throws Exception {
        Path card = temp.resolve("card.hex");
        StringBuilder hex = new StringBuilder("# kept by the tool\n");
        for (int block = 0; block < 64; block++) {
            hex.append(block == 0 ? "0A0B0C0D000804000000000000000000" : block % 4 == 3
                ? "FFFFFFFFFFFFFF078069FFFFFFFFFFFF" : "00000000000000000000000000000000").append('\n');
        }
        Files.write(card, hex.toString().getBytes(StandardCharsets.US_ASCII));
        Path edit = temp.resolve("edit.img");
        assertEquals(0, run("--port", PORT, "--simulator=" + card, "dump", edit.toString()), err);
        byte[] image = Files.readAllBytes(edit);
        image[16 * 6] = 0x42;
        Files.write(edit, image);
        assertEquals(0, run("--port", PORT, "--simulator=" + card, "restore", edit.toString()), err);
        List<String> lines = Files.readAllLines(card);
        assertEquals("# kept by the tool", lines.get(0));
        assertEquals("42000000000000000000000000000000", lines.get(7));
        assertEquals(65, lines.size());
    }

    @Test
    void aCommandThatFailsOrChangesNothingLeavesTheFileAsItWas() throws Exception {
        // Sector 2 has keys of its own, which the image to restore does not hold.
        byte[] before = MemoryCardImages.freshCard(64);
        byte[] own = HexBytes.bytes("A0A1A2A3A4A5");
        MemoryCardImages.setTrailer(before, 2, own, MemoryCardImages.TRANSPORT_ACCESS, 0x69, own);
        Path card = temp.resolve("card.img");
        Files.write(card, before);
        FileTime old = FileTime.fromMillis(1_000_000_000_000L);
        Files.setLastModifiedTime(card, old);
        assertEquals(0, run("--port", PORT, "--simulator=" + card, "read", "4"), err);
        assertEquals(old, Files.getLastModifiedTime(card), "a read changes nothing: the file is not rewritten");

        byte[] wanted = MemoryCardImages.freshCard(64);
        MemoryCardImages.setBlock(wanted, 4, HexBytes.bytes("01010101010101010101010101010101"));
        MemoryCardImages.setBlock(wanted, 8, HexBytes.bytes("02020202020202020202020202020202"));
        Path other = temp.resolve("other.img");
        Files.write(other, wanted);
        assertEquals(1, run("--port", PORT, "--simulator=" + card, "restore", other.toString()),
            "block 4 restored, block 8 not (no key opens sector 2): the command fails");
        assertArrayEquals(before, Files.readAllBytes(card), "the card written half-way is not saved");
        assertEquals(old, Files.getLastModifiedTime(card));
    }

    @Test
    void whatCannotBeUsedIsRefusedInALineBeforeAnythingIsDone() throws Exception {
        Path junk = temp.resolve("junk.img");
        Files.write(junk, "junk\n".getBytes(StandardCharsets.US_ASCII));
        Path kept = temp.resolve("kept.img");
        byte[] card = MemoryCardImages.freshCard(64);
        Files.write(kept, card);
        Object[][] cases = {
            {new String[] {"--simulator=" + junk, "card"}, "javaTQ640: --simulator's FILE " + junk
                + ": the card image is refused: hex text, line 1: 'j' is not a hex digit"},
            {new String[] {"--simulator=" + temp.resolve("no/card.img"), "card"}, "javaTQ640: cannot write "
                + temp.resolve("no/card.img") + ": no such folder"},
            {new String[] {"--simulator=" + temp, "card"}, "javaTQ640: cannot read " + temp + ": it is a folder"},
            {new String[] {"--simulator=", "card"}, "javaTQ640: --simulator= needs a FILE: --simulator=card.img"},
            {new String[] {"--port", "20", "--simulator=" + temp.resolve("new.img"), "card"},
                "javaTQ640: --simulator=FILE takes --port 1 to 16, not 20"},
            {new String[] {"--simulator=" + kept, "dump", kept.toString()}, "javaTQ640: cannot write " + kept
                + ": it is a file this command reads (--simulator's FILE)"},
        };
        for (Object[] each : cases) {
            String[] args = (String[]) each[0];
            assertEquals(2, run(args), String.join(" ", args));
            assertEquals(each[1], err.split("\n")[0], String.join(" ", args));
        }
        assertArrayEquals("junk\n".getBytes(StandardCharsets.US_ASCII), Files.readAllBytes(junk));
        assertArrayEquals(card, Files.readAllBytes(kept));
        assertFalse(Files.exists(temp.resolve("new.img")));
        assertTrue(Files.isDirectory(temp));
    }
}
