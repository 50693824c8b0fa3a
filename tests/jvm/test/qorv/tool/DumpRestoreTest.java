package qorv.tool;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import qorv.reader.Hex;
import qorv.testing.MemoryCardImages;
import qorv.testing.Processes;
import qorv.testing.Processes.Outcome;

/**
 * The tool's dump and restore, each in a JVM of its own running the jar over the simulated
 * reader, whose card comes from an image this test makes: named by QORV_SIM_CARD (and, with
 * QORV_SIM_SAVE, going back to it when the tool closes the reader, whatever the command's
 * outcome), or kept by the tool itself with --simulator=FILE, which writes it back when the
 * command succeeds.
 */
class DumpRestoreTest {
    static final Path JAR = Paths.get(System.getProperty("test.build")).resolve("lib/javaTQ640.jar");
    static final byte[] FF = key("FFFFFFFFFFFF");
    static final byte[] KEY_A = key("A0A1A2A3A4A5");
    static final byte[] KEY_B = key("B0B1B2B3B4B5");

    @TempDir
    Path temp;

    static byte[] key(String hex) {
        byte[] key = new byte[6];
        for (int i = 0; i < 6; i++) {
            key[i] = (byte) Integer.parseInt(hex.substring(2 * i, 2 * i + 2), 16);
        }
        return key;
    }

    /** Access bytes giving the four access groups of a sector these conditions (C1 C2 C3). */
    static byte[] accessBytes(int b0, int b1, int b2, int trailer) {
        return MemoryCardImages.accessBytes(b0, b1, b2, trailer);
    }

    static int trailerOf(int sector) {
        return MemoryCardImages.trailerOf(sector);
    }

    /** A fresh card's image: the UID C2 5A 19 7E, both keys FF..FF, transport access bytes. */
    static byte[] freshCard(int blocks) {
        return MemoryCardImages.freshCard(blocks);
    }

    static void setTrailer(byte[] image, int sector, byte[] keyA, byte[] access, byte[] keyB) {
        MemoryCardImages.setTrailer(image, sector, keyA, access, 0x69, keyB);
    }

    /** Sector 1 (or 33 on a 4K card) with keys of its own, key B not readable, some data. */
    static byte[] guardedCard(int blocks) {
        byte[] image = freshCard(blocks);
        int sector = blocks == 64 ? 1 : 33;
        setTrailer(image, sector, KEY_A, accessBytes(0, 0, 0, 3), KEY_B);
        int first = blocks == 64 ? 4 : 144;
        for (int i = 0; i < 16; i++) {
            image[first * 16 + i] = (byte) (0x40 + i);
        }
        return image;
    }

    static Outcome tool(Path card, boolean save, String... args) throws Exception {
        List<String> command = new ArrayList<>(Arrays.asList(
            Paths.get(System.getProperty("java.home"), "bin", "java").toString(), "-jar", JAR.toString()));
        command.addAll(Arrays.asList(args));
        ProcessBuilder builder = new ProcessBuilder(command);
        Map<String, String> environment = builder.environment();
        environment.keySet().removeIf(name -> name.startsWith("QORV_SIM_") || name.equals("LD_LIBRARY_PATH"));
        if (card != null) {
            environment.put("QORV_SIM_CARD", card.toString());
        } else {
            environment.put("QORV_SIM_FIELD", "empty");
        }
        if (save) {
            environment.put("QORV_SIM_SAVE", "1");
        }
        return Processes.run(builder);
    }

    /**
     * The tool with --simulator={@code card}: the card kept in that file, written back when the
     * command succeeds. QORV_SIM_FIELD=empty is set too: the environment's settings do not reach
     * the reader the tool attaches.
     */
    Outcome keeping(Path card, String... args) throws Exception {
        List<String> withCard = new ArrayList<>();
        withCard.add("--simulator=" + card);
        withCard.addAll(Arrays.asList(args));
        return tool(null, false, withCard.toArray(new String[0]));
    }

    Path file(String name, byte[] content) throws Exception {
        Path path = temp.resolve(name);
        Files.write(path, content);
        return path;
    }

    @Test
    void aDumpHoldsEveryBlockAndEachKeyInItsOwnSlot() throws Exception {
        for (int blocks : new int[] {64, 256}) {
            byte[] image = guardedCard(blocks);
            Path card = file("card-" + blocks, image);
            Path dump = temp.resolve("dump-" + blocks);
            Outcome dumped = tool(card, false, "dump", dump.toString(),
                "--key", "FFFFFFFFFFFF", "--key", "A0A1A2A3A4A5", "--key", "B0B1B2B3B4B5");
            assertEquals(0, dumped.exit, dumped.output);
            assertArrayEquals(image, Files.readAllBytes(dump), "the dump is the card, keys included");
        }
    }

    @Test
    void keysComeFromAFileAsDumpToolsTakeThem() throws Exception {
        Path card = file("card", guardedCard(64));
        Path keys = file("keys.txt", "# the front desk's keys\nFFFFFFFFFFFF\n\na0a1a2a3a4a5  # sector 1, A\nB0B1B2B3B4B5\n"
            .getBytes(StandardCharsets.US_ASCII));
        Outcome dumped = tool(card, false, "dump", temp.resolve("dump").toString(), "--keys", keys.toString());
        assertEquals(0, dumped.exit, dumped.output);
    }

    @Test
    void aFailedDumpLeavesTheOldFileAndAPartialOneIsWrittenOnlyWhenAsked() throws Exception {
        Path card = file("card", guardedCard(64));
        byte[] old = new byte[1024];
        Arrays.fill(old, (byte) 0x5A);
        Path dump = file("dump", old);

        Outcome partial = tool(card, false, "dump", dump.toString());
        assertEquals(1, partial.exit, partial.output);
        assertTrue(partial.output.contains("sector 1: no key A among the 1 tried; key B neither found nor readable;"
            + " blocks [4, 5, 6, 7] not read"), partial.output);
        assertTrue(partial.output.contains("nothing was written"), partial.output);
        assertArrayEquals(old, Files.readAllBytes(dump), "the old dump, byte for byte");

        Outcome noCard = tool(null, false, "dump", dump.toString());
        assertEquals(1, noCard.exit, noCard.output);
        assertArrayEquals(old, Files.readAllBytes(dump));

        Outcome written = tool(card, false, "dump", dump.toString(), "--partial");
        assertEquals(1, written.exit, written.output);
        List<String> lines = Files.readAllLines(dump, StandardCharsets.US_ASCII);
        assertEquals("# sector 1: no key A among the 1 tried; key B neither found nor readable; blocks [4, 5, 6, 7] not read",
            lines.get(6), "each sector named, with what is missing from it");
        List<String> blocks = blocks(lines);
        assertEquals(64, blocks.size());
        assertTrue(blocks.get(0).startsWith("C25A197E"), blocks.get(0));
        assertEquals("FFFFFFFFFFFFFF078069FFFFFFFFFFFF", blocks.get(3), "sector 0 whole, its key A as found");
        for (int block = 4; block < 8; block++) {
            assertEquals("--".repeat(16), blocks.get(block), "sector 1 could not be read");
        }
        assertEquals(1, Files.list(temp).filter(p -> p.getFileName().toString().contains("dump")).count(),
            "no temporary file is left beside it");
    }

    /**
     * Keys given take the place of the delivered key, as the help says: a dump that then finds no
     * key for sectors still delivered says so, and how to add it; one given it too says nothing.
     */
    @Test
    void aDumpWithoutTheDeliveredKeySaysToGiveItToo() throws Exception {
        Path card = file("card", guardedCard(64));
        String hint = "the keys given are tried in place of FFFFFFFFFFFF, the key of a card as delivered: add"
            + " --key FFFFFFFFFFFF for sectors that still have it";
        Outcome without = tool(card, false, "dump", temp.resolve("dump").toString(), "--key", "A0A1A2A3A4A5");
        assertEquals(1, without.exit, without.output);
        assertTrue(without.output.contains("sector 0: no key A among the 1 tried"), without.output);
        assertTrue(without.output.contains("javaTQ640: " + hint + "\n"), without.output);
        Outcome defaultOnly = tool(card, false, "dump", temp.resolve("dump").toString());
        assertEquals(1, defaultOnly.exit, defaultOnly.output);
        assertFalse(defaultOnly.output.contains(hint), "no key given: the delivered one was tried");
        Outcome with = tool(card, false, "dump", temp.resolve("dump").toString(), "--key", "A0A1A2A3A4A5", "--key",
            "FFFFFFFFFFFF");
        assertEquals(1, with.exit, with.output);
        assertTrue(with.output.contains("key B neither found nor readable"), with.output);
        assertFalse(with.output.contains(hint), "the delivered key was given");
    }

    /** The hex text's block lines, comments and blank lines left out. */
    static List<String> blocks(List<String> lines) {
        List<String> blocks = new ArrayList<>();
        for (String line : lines) {
            if (!line.isEmpty() && !line.startsWith("#")) {
                blocks.add(line);
            }
        }
        return blocks;
    }

    /**
     * A partial dump says which bytes it could not read, and a restore never writes them: a
     * trailer with an unknown key is refused before anything is written, a data block with an
     * unknown byte is skipped and listed; the simulated reader refuses such an image as a card.
     */
    @Test
    void whatAPartialDumpCouldNotReadIsNeverWritten() throws Exception {
        byte[] original = guardedCard(64);  // sector 1: key A not among those given, key B is
        setTrailer(original, 2, key("C0C1C2C3C4C5"), accessBytes(0, 0, 0, 3), key("D0D1D2D3D4D5"));  // sector 2: no key
        Arrays.fill(original, 8 * 16, 9 * 16, (byte) 0x88);
        Path card = file("card", original);
        Path dump = temp.resolve("partial.txt");
        Outcome dumped = tool(card, false, "dump", dump.toString(), "--partial", "--key", "FFFFFFFFFFFF",
            "--key", "B0B1B2B3B4B5");
        assertEquals(1, dumped.exit, dumped.output);
        assertTrue(dumped.output.contains("as hex text (partial: -- for each byte that could not be read)"), dumped.output);
        List<String> blocks = blocks(Files.readAllLines(dump, StandardCharsets.US_ASCII));
        assertEquals("4041424344454647", blocks.get(4).substring(0, 16), "read with key B");
        assertEquals("------------" + "7F078869" + "B0B1B2B3B4B5", blocks.get(7), "key A unknown; key B as found");
        assertEquals("--".repeat(16), blocks.get(8));

        Outcome refused = tool(card, true, "restore", dump.toString(), "--with-trailers", "--key", "B0B1B2B3B4B5");
        assertEquals(2, refused.exit, refused.output);
        assertTrue(refused.output.contains("the trailers of sectors [1, 2] hold bytes not known (--)"), refused.output);
        assertArrayEquals(original, Files.readAllBytes(card), "nothing was written");

        byte[] changed = original.clone();
        Arrays.fill(changed, 5 * 16, 6 * 16, (byte) 0x55);  // sector 1, known in the dump
        Files.write(card, changed);
        Outcome restored = tool(card, true, "restore", dump.toString(), "--key", "B0B1B2B3B4B5");
        assertEquals(1, restored.exit, restored.output);
        assertTrue(restored.output.contains("sector 2: blocks [8, 9, 10] not known in the image (--), skipped"),
            restored.output);
        assertArrayEquals(original, Files.readAllBytes(card), "block 5 restored, sector 2 never written");

        Outcome simulated = tool(dump, false, "card");
        assertEquals(1, simulated.exit, "the simulated reader takes no card with unknown bytes: " + simulated.output);
    }

    @Test
    void aCompleteDumpRestoresOntoAnotherCardByteForByte() throws Exception {
        byte[] original = guardedCard(64);
        Path dump = temp.resolve("complete.img");
        Outcome dumped = tool(file("card", original), false, "dump", dump.toString(),
            "--key", "FFFFFFFFFFFF", "--key", "A0A1A2A3A4A5", "--key", "B0B1B2B3B4B5");
        assertEquals(0, dumped.exit, dumped.output);
        Path blank = file("blank", freshCard(64));
        Outcome restored = keeping(blank, "restore", dump.toString(), "--with-trailers");
        assertEquals(0, restored.exit, restored.output);
        assertArrayEquals(original, Files.readAllBytes(blank));
    }

    @Test
    void restoreWritesTheDataBlocksAndTrailersOnlyWhenAsked() throws Exception {
        byte[] original = guardedCard(64);
        byte[] wanted = original.clone();
        for (int block : new int[] {1, 5, 8, 62}) {
            Arrays.fill(wanted, block * 16, block * 16 + 16, (byte) block);
        }
        setTrailer(wanted, 2, key("C0C1C2C3C4C5"), accessBytes(0, 0, 0, 1), FF);
        Path restoreFile = file("wanted", wanted);

        Path card = file("card", original);
        Outcome data = keeping(card, "restore", restoreFile.toString());
        assertEquals(0, data.exit, data.output);
        String blockZero = "skipped block 0: the manufacturer's block, which cards do not let be written";
        assertTrue(data.output.contains(blockZero), data.output);
        assertTrue(data.output.contains("skipped the 16 sector trailers, blocks [3, 7, 11, 15, 19, 23, 27, 31, 35, 39, 43,"
            + " 47, 51, 55, 59, 63]: their keys and access bits (--with-trailers writes them)"), data.output);
        byte[] afterData = Files.readAllBytes(card);
        byte[] expected = wanted.clone();
        System.arraycopy(original, trailerOf(2) * 16, expected, trailerOf(2) * 16, 16);
        assertArrayEquals(expected, afterData, "every data block, sector 1's with its own keys; no trailer");

        Outcome trailers = keeping(card, "restore", restoreFile.toString(), "--with-trailers");
        assertEquals(0, trailers.exit, trailers.output);
        assertTrue(trailers.output.contains(blockZero), trailers.output);
        assertFalse(trailers.output.contains("trailers"), trailers.output);
        assertArrayEquals(wanted, Files.readAllBytes(card), "and the trailers");
    }

    /** The hex text of {@code blocks} blocks of a card, each line ended by {@code end}. */
    static String blockLines(int blocks, String separator, String end) {
        StringBuilder text = new StringBuilder();
        for (int block = 0; block < blocks; block++) {
            for (int i = 0; i < 16; i++) {
                text.append(String.format("%02X", (block * 16 + i) * 7 & 0xFF)).append(i < 15 ? separator : "");
            }
            text.append(end);
        }
        return text.toString();
    }

    static String repeat(char c, int count) {
        char[] chars = new char[count];
        Arrays.fill(chars, c);
        return new String(chars);
    }

    /**
     * A file of a raw image's size is raw, even all text, unless every line of it reads as hex
     * text: then it is the hex text it looks like, and of 1024 bytes one with blocks missing, as
     * the simulated reader reads it.
     */
    @Test
    void aFileOfARawImagesSizeIsHexTextWhenEveryLineReadsSo() throws Exception {
        String[][] raw = {
            {"one line of 1024 hex digits", repeat('A', 1024)},
            {"block lines, then a line that is no block", blockLines(30, "", "\n") + repeat('z', 33) + "\n"},
            {"a block line one digit short", blockLines(31, "", "\n").substring(0, 33 * 30 + 31) + "\n  "},
        };
        for (String[] c : raw) {
            byte[] content = c[1].getBytes(StandardCharsets.US_ASCII);
            assertEquals(1024, content.length, c[0]);
            CardImages.Image image = CardImages.parse(content);
            assertArrayEquals(content, image.bytes, c[0]);
            assertTrue(image.complete(), c[0]);
        }
        String partial = blockLines(30, "", "\n").replaceFirst("(?m)^(.{6})..", "$1--");
        String[][] refused = {
            {"block lines and a blank one", blockLines(31, "", "\n") + "\n", "holds 31 blocks of hex text"},
            {"comments, blank lines and spaced blocks", "# front desk\n\n" + blockLines(20, " ", "\n") + "# "
                + repeat('.', 47) + "\n", "holds 20 blocks of hex text"},
            {"block lines with CRLF", blockLines(30, "", "\r\n") + "\r\n\r\n", "holds 30 blocks of hex text"},
            {"a partial dump's", "# a partial dump\n" + partial + repeat('\n', 17), "holds 30 blocks of hex text"},
            {"4096 bytes of block lines", blockLines(124, "", "\n") + "#4K\n", "holds 124 blocks of hex text"},
        };
        for (String[] c : refused) {
            byte[] content = c[1].getBytes(StandardCharsets.US_ASCII);
            assertTrue(content.length == 1024 || content.length == 4096, c[0] + ": " + content.length + " bytes");
            CardImages.NotAnImage e = assertThrows(CardImages.NotAnImage.class, () -> CardImages.parse(content), c[0]);
            assertTrue(e.getMessage().startsWith(c[2]), c[0] + ": " + e.getMessage());
        }
        // A complete 1K text can be 4096 bytes long, its comments making up the rest.
        byte[] text = ("# " + repeat('=', 4096 - 2112 - 3) + "\n" + blockLines(64, "", "\n"))
            .getBytes(StandardCharsets.US_ASCII);
        assertEquals(4096, text.length);
        CardImages.Image image = CardImages.parse(text);
        assertEquals(64, image.blocks());
        assertEquals((byte) (17 * 7), image.bytes[17], "the text's bytes, not its ASCII codes");
    }

    /**
     * A card whose bytes read as hex text, every line (here one comment line: block 0 begins with
     * #, and every byte is printable), is dumped as hex text, which loads back as this card; raw, it
     * would be taken for a text with no blocks.
     */
    @Test
    void aCardWhoseBytesReadAsHexTextIsDumpedAsHexText() throws Exception {
        byte[] image = new byte[1024];
        for (int i = 0; i < image.length; i++) {
            image[i] = (byte) ('a' + i % 26);
        }
        byte[] head = {'#', 'A', 'B', 'C', '#' ^ 'A' ^ 'B' ^ 'C'};
        System.arraycopy(head, 0, image, 0, head.length);
        byte[] keyA = "Key A!".getBytes(StandardCharsets.US_ASCII);
        for (int sector = 0; sector < 16; sector++) {
            // Access bytes that are printable: every block read with key A, key B readable too.
            setTrailer(image, sector, keyA, accessBytes(0, 4, 1, 2), "key B!".getBytes(StandardCharsets.US_ASCII));
        }
        assertTrue(CardImages.readsAsHexText(image), "the fixture reads as hex text");
        Path card = file("card.txt", blockLines(image).getBytes(StandardCharsets.US_ASCII));
        Path dump = temp.resolve("dump");
        Outcome dumped = tool(card, false, "dump", dump.toString(), "--key", Hex.format(keyA));
        assertEquals(0, dumped.exit, dumped.output);
        assertTrue(dumped.output.contains("as hex text: the card's bytes, every line of them, read as hex text"),
            dumped.output);
        CardImages.Image back = CardImages.parse(Files.readAllBytes(dump));
        assertArrayEquals(image, back.bytes);
        assertTrue(back.complete());
        Outcome simulated = tool(dump, false, "card");
        assertEquals(0, simulated.exit, simulated.output);
        assertTrue(simulated.output.contains("UID 23414243"), "the simulated reader takes it as this card: "
            + simulated.output);
    }

    /** The blocks of {@code image} as hex text, a block a line. */
    static String blockLines(byte[] image) {
        StringBuilder text = new StringBuilder();
        for (int block = 0; block < image.length / 16; block++) {
            text.append(Hex.format(Arrays.copyOfRange(image, block * 16, block * 16 + 16))).append('\n');
        }
        return text.toString();
    }

    @Test
    void restoreRefusesATrailerThatWouldLockItsSectorBeforeWritingAnything() throws Exception {
        byte[] original = freshCard(64);
        byte[] wanted = original.clone();
        Arrays.fill(wanted, 16, 32, (byte) 0x11);
        setTrailer(wanted, 3, FF, new byte[] {(byte) 0xFF, 0x07, (byte) 0x81}, FF);
        Path card = file("card", original);
        Outcome refused = keeping(card, "restore", file("wanted", wanted).toString(), "--with-trailers");
        assertEquals(2, refused.exit, refused.output);
        assertTrue(refused.output.contains("the trailers of sectors [3] have inconsistent access bytes"), refused.output);
        assertArrayEquals(original, Files.readAllBytes(card), "nothing was written");
        Path wrong = file("short", new byte[1000]);
        Outcome wrongSize = keeping(card, "restore", wrong.toString());
        assertEquals(2, wrongSize.exit, wrongSize.output);
        assertEquals("javaTQ640: FILE " + wrong + " holds 1000 bytes; a card's image has 1024 (1K) or 4096 (4K), or is"
            + " hex text", wrongSize.output.trim());
        Path shortText = file("short.txt", (blockLines(31, "", "\n") + "\n").getBytes(StandardCharsets.US_ASCII));
        Outcome textOfARawSize = tool(card, true, "restore", shortText.toString());
        assertEquals(2, textOfARawSize.exit, textOfARawSize.output);
        assertEquals("javaTQ640: FILE " + shortText + " holds 31 blocks of hex text; a card has 64 (1K) or 256 (4K)",
            textOfARawSize.output.trim());
        assertArrayEquals(original, Files.readAllBytes(card), "nothing was written");
        Outcome otherCard = tool(card, true, "restore", file("4k", freshCard(256)).toString());
        assertEquals(2, otherCard.exit, otherCard.output);
        assertTrue(otherCard.output.contains("FILE holds 256 blocks; this card has 64"), otherCard.output);
    }

    /**
     * A trailer after which no key could write the access bytes again (here 110 in sector 2 of
     * a 1K card and 100 in sector 35 of a 4K one) is refused before anything is written, and
     * written when the user says so.
     */
    @Test
    void restoreFreezesASectorOnlyWhenTold() throws Exception {
        for (int blocks : new int[] {64, 256}) {
            int sector = blocks == 64 ? 2 : 35;
            byte[] original = freshCard(blocks);
            byte[] wanted = original.clone();
            Arrays.fill(wanted, 16, 32, (byte) 0x11);
            setTrailer(wanted, sector, KEY_A, accessBytes(2, 2, 2, blocks == 64 ? 6 : 4), KEY_B);
            Path card = file("card-" + blocks, original);
            Path image = file("frozen-" + blocks, wanted);
            Outcome refused = tool(card, true, "restore", image.toString(), "--with-trailers");
            assertEquals(2, refused.exit, refused.output);
            assertTrue(refused.output.contains("the trailers of sectors [" + sector + "] let no key write their access"
                + " bytes again, which would freeze those sectors' conditions for good; nothing was written"
                + " (--allow-freeze writes them all the same)"), refused.output);
            assertArrayEquals(original, Files.readAllBytes(card), "nothing was written");

            Outcome frozen = tool(card, true, "restore", image.toString(), "--with-trailers", "--allow-freeze");
            assertEquals(0, frozen.exit, frozen.output);
            assertArrayEquals(wanted, Files.readAllBytes(card), "the data and the frozen trailer");
        }
    }
}
