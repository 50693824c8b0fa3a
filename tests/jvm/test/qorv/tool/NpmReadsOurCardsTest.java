package qorv.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static qorv.testing.NpmNdef.field;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import qorv.testing.HexBytes;
import qorv.testing.MemoryCardImages;
import qorv.testing.NpmNdef;

/**
 * What the tool writes on a card, read back by npm's ndef package from the card's bytes (the image
 * the simulated reader saves, QORV_SIM_CARD), with the package's own helper for these cards.
 */
class NpmReadsOurCardsTest {
    static final Path CARD = Paths.get(System.getenv("QORV_SIM_CARD"));

    @TempDir
    Path temp;

    void tool(String... args) {
        ToolRun run = ToolRun.of(args);
        assertEquals(0, run.status, String.join(" ", args) + ": " + run.err);
    }

    @Test
    void aUriOrATextWrittenByTheToolIsReadByNpmFromTheCardsBytes() throws Exception {
        byte[] payload = new byte[400];
        for (int i = 0; i < payload.length; i++) {
            payload[i] = (byte) (i * 7);
        }
        Path large = temp.resolve("large.ndef");
        Files.write(large, new qorv.ndef.NdefMessage(qorv.ndef.NdefRecord.createMime("a/b", payload)).toByteArray());
        for (int blocks : new int[] {64, 256}) {
            Files.write(CARD, MemoryCardImages.freshCard(blocks));
            tool("ndef", "format", "0123456789AB");
            Path[] images = {temp.resolve("uri-" + blocks), temp.resolve("text-" + blocks), temp.resolve("large-" + blocks)};
            tool("ndef", "write", "uri", "https://example.org/päth?q=1");
            Files.copy(CARD, images[0]);
            tool("ndef", "write", "text", "grüß dich, hello", "de");
            Files.copy(CARD, images[1]);
            tool("ndef", "write", "file", large.toString());
            Files.copy(CARD, images[2]);
            NpmNdef.Answers read = NpmNdef.run("card " + images[0], "card " + images[1], "card " + images[2]);
            assertEquals("1,55,,04" + field("example.org/päth?q=1") + "," + field("https://example.org/päth?q=1"),
                read.lines.get(0));
            assertEquals("1,54,,02" + field("degrüß dich, hello") + "," + field("grüß dich, hello"), read.lines.get(1));
            assertEquals("2," + field("a/b") + ",," + HexBytes.text(payload) + ",-", read.lines.get(2));
            assertEquals("", read.printed, "npm found the end of each message where it looks for it");
        }
    }
}
