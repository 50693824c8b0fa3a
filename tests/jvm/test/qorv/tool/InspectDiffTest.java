package qorv.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static qorv.tool.DumpRestoreTest.tool;

import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import qorv.ndef.ApplicationDirectory;
import qorv.reader.AccessConditions;
import qorv.reader.Hex;
import qorv.reader.Key;
import qorv.reader.MemoryCard;
import qorv.reader.SectorTrailer;
import qorv.testing.MemoryCardImages;
import qorv.testing.Processes.Outcome;

/**
 * The tool's inspect (as text, and as a page that headless Chromium opens) and diff, on images
 * of 1K and 4K cards holding a bit of everything, on partial images, and on a card in the
 * simulated reader.
 */
class InspectDiffTest {
    static final Key KEY_A = Key.parse("A0A1A2A3A4A5");
    static final Key KEY_B = Key.parse("B0B1B2B3B4B5");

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

    static void put(byte[] image, int block, byte[] bytes) {
        System.arraycopy(bytes, 0, image, block * 16, 16);
    }

    static void trailer(byte[] image, int sector, AccessConditions conditions) {
        put(image, MemoryCard.trailerOf(sector), new SectorTrailer(KEY_A, conditions, KEY_B).bytes());
    }

    static byte[] value(int value, int address) {
        byte[] block = new byte[16];
        for (int i = 0; i < 4; i++) {
            block[i] = (byte) (value >> 8 * i);
            block[4 + i] = (byte) (~value >> 8 * i);
            block[8 + i] = (byte) (value >> 8 * i);
        }
        block[12] = (byte) address;
        block[13] = (byte) ~address;
        block[14] = (byte) address;
        block[15] = (byte) ~address;
        return block;
    }

    /**
     * Sector 0 as delivered; sector 1 keys of its own, conditions 001 000 110 011, a value block,
     * text, and a value block whose address copies disagree; sector 2 frozen (111); a negative
     * value in block 13; on a 4K card, sector 33 (blocks 144-159) with 100 110 000 011 and a
     * value in block 150.
     */
    static byte[] card(int blocks) {
        byte[] image = DumpRestoreTest.freshCard(blocks);
        trailer(image, 1, AccessConditions.of(1, 0, 6, 3));
        put(image, 4, value(100, 4));
        put(image, 5, "Hello <b>&</b>!!".getBytes(StandardCharsets.US_ASCII));
        byte[] odd = value(7, 6);
        odd[15] = (byte) 0xF8;
        put(image, 6, odd);
        trailer(image, 2, AccessConditions.of(2, 2, 2, 7));
        put(image, 13, value(-5, 13));
        if (blocks == 256) {
            trailer(image, 33, AccessConditions.of(4, 6, 0, 3));
            put(image, 150, value(1_000_000, 150));
        }
        return image;
    }

    Path file(String name, byte[] content) throws Exception {
        Path path = temp.resolve(name);
        Files.write(path, content);
        return path;
    }

    /** The image as hex text, {@code --} for the bytes of {@code unknown} (each {block, from, to}). */
    static String hexText(byte[] image, int[]... unknown) {
        StringBuilder text = new StringBuilder("# a partial dump\n");
        for (int block = 0; block < image.length / 16; block++) {
            for (int i = 0; i < 16; i++) {
                boolean hidden = false;
                for (int[] u : unknown) {
                    hidden |= u[0] == block && i >= u[1] && i < u[2];
                }
                text.append(hidden ? "--" : String.format("%02X", image[block * 16 + i] & 0xFF));
            }
            text.append('\n');
        }
        return text.toString();
    }

    @Test
    void inspectSaysEachSectorsConditionsValuesAndData() throws Exception {
        Path image = file("card.img", card(256));
        assertEquals(0, run("inspect", image.toString()), err);
        String[] expected = {
            "4K card, " + image + ": 40 sectors, 256 blocks",
            "block 0: UID C2 5A 19 7E, check byte FF (right), SAK 18 (4K), ATQA 02 00 as stored",
            "  note: transport configuration, as a card is delivered: key A opens it, key B is readable data",
            "  block 4 [001] key A or B: read, decrement/transfer/restore; never: write, increment",
            "  block 5 [000] key A or B: read, write, increment, decrement/transfer/restore",
            "  block 6 [110] key A or B: read, decrement/transfer/restore; key B: write, increment",
            "  trailer [011] key A or B: read access bits; key B: write key A, write access bits, write key B;"
                + " never: read key B",
            "    4  64 00 00 00 9B FF FF FF 64 00 00 00 04 FB 04 FB  value 100, address 04",
            "    5  48 65 6C 6C 6F 20 3C 62 3E 26 3C 2F 62 3E 21 21  |Hello <b>&</b>!!|",
            "    6  07 00 00 00 F8 FF FF FF 07 00 00 00 06 F9 06 F8  value 7, address 06 (its copies disagree:"
                + " 06 F9 06 F8)",
            "    7  A0 A1 A2 A3 A4 A5 3B 46 9C 69 B0 B1 B2 B3 B4 B5  trailer",
            "  trailer [111] key A or B: read access bits; never: write key A, write access bits, read key B, write key B",
            "  note: access bits frozen: no key can change them",
            "   13  FB FF FF FF 04 00 00 00 FB FF FF FF 0D F2 0D F2  value -5, address 0D",
            "sector 4, blocks 16-19",
            "  access bytes FF 07 80 69, as in sector 0",
            "sector 33, blocks 144-159",
            "  blocks 144-148 [100] key A or B: read; key B: write; never: increment, decrement/transfer/restore",
            "  blocks 149-153 [110] key A or B: read, decrement/transfer/restore; key B: write, increment",
            "  blocks 154-158 [000] key A or B: read, write, increment, decrement/transfer/restore",
            "  150  40 42 0F 00 BF BD F0 FF 40 42 0F 00 96 69 96 69  value 1000000, address 96",
        };
        List<String> lines = Arrays.asList(out.split("\n"));
        for (String line : expected) {
            assertTrue(lines.contains(line), "no line\n" + line + "\nin\n" + out);
        }
        assertTrue(out.contains("sector 32, blocks 128-143\n  access bytes FF 07 80 69\n  blocks 128-132 [000] key A:"),
            "a 16-block sector's conditions said in full the first time: " + out);
        assertTrue(out.contains("sector 34, blocks 160-175\n  access bytes FF 07 80 69, as in sector 32\n"), out);
    }

    @Test
    void aPartialImageSaysWhatIsNotKnown() throws Exception {
        byte[] card = card(64);
        Path partial = file("partial.txt", hexText(card, new int[] {7, 0, 6}, new int[] {9, 0, 16},
            new int[] {23, 0, 16}).getBytes(StandardCharsets.US_ASCII));
        assertEquals(0, run("inspect", partial.toString()), err);
        for (String line : new String[] {
            "block 0: UID C2 5A 19 7E, check byte FF (right), SAK 08 (1K), ATQA 04 00 as stored",
            "    7  -- -- -- -- -- -- 3B 46 9C 69 B0 B1 B2 B3 B4 B5  trailer",
            "    9  -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --  unreadable",
            "  access bytes not known",
            "   23  -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --  unreadable",
        }) {
            assertTrue(Arrays.asList(out.split("\n")).contains(line), "no line\n" + line + "\nin\n" + out);
        }
        card[4] ^= 1;  // a check byte that is not the UID's
        assertEquals(0, run("inspect", file("bad-check.img", card).toString()), err);
        assertTrue(out.contains("check byte FE (wrong: the UID's is FF; or the UID has 7 bytes, and block 0 no check"
            + " byte)"), out);
    }

    /**
     * Block 0 as the UID's size lays it out: a 4-byte UID, its check byte (the XOR of the four),
     * SAK and ATQA; a 7-byte UID, then SAK and ATQA, and no check byte. The ATQA's first byte
     * says the UID's size in its top two bits (ISO/IEC 14443-3: 00 single, 01 double), which is
     * how a 7-byte UID's block 0 is told from a 4-byte one's whose check byte is wrong.
     */
    @Test
    void blockZeroIsReadAsItsUidsSizeLaysItOut() throws Exception {
        String[][] cases = {
            // block 0, the image's blocks, what inspect says of it
            {"C25A197EFF0804000000000000000000", "64",
                "UID C2 5A 19 7E, check byte FF (right), SAK 08 (1K), ATQA 04 00 as stored"},
            {"C25A197EFF1802000000000000000000", "256",
                "UID C2 5A 19 7E, check byte FF (right), SAK 18 (4K), ATQA 02 00 as stored"},
            {"04A1B2C35EE6F7084400C82000000000", "64",
                "UID 04 A1 B2 C3 5E E6 F7 (7 bytes, no check byte), SAK 08 (1K), ATQA 44 00 as stored"},
            {"04A1B2C35EE6F7184200C82000000000", "256",
                "UID 04 A1 B2 C3 5E E6 F7 (7 bytes, no check byte), SAK 18 (4K), ATQA 42 00 as stored"},
            {"04A1B2C35EE6F7084400C82000000000", "256",
                "UID 04 A1 B2 C3 5E E6 F7 (7 bytes, no check byte), SAK 08 (1K, but the image is 4K), ATQA 44 00"
                    + " as stored"},
            // the fifth byte happens to be the first four's XOR (one UID in 256): the ATQAs still tell
            {"04A1B2C3D4E5F6084400C82000000000", "64",
                "UID 04 A1 B2 C3 D4 E5 F6 (7 bytes, no check byte), SAK 08 (1K), ATQA 44 00 as stored"},
            // neither: the check byte wrong, and no ATQA of a 7-byte UID after seven bytes
            {"C25A197EFE0804000000000000000000", "64", "UID C2 5A 19 7E, check byte FE (wrong: the UID's is FF;"
                + " or the UID has 7 bytes, and block 0 no check byte), SAK 08 (1K), ATQA 04 00 as stored"},
        };
        for (String[] c : cases) {
            byte[] card = DumpRestoreTest.freshCard(Integer.parseInt(c[1]));
            put(card, 0, Hex.parse(c[0]));
            assertEquals(0, run("inspect", file("block0.img", card).toString()), err);
            assertTrue(Arrays.asList(out.split("\n")).contains("block 0: " + c[2]), c[2] + "\n" + out);
        }
    }

    /** The card in the simulated reader: which key opened each sector, and what none of those given could. */
    @Test
    void inspectingTheCardSaysWhichKeyOpenedEachSector() throws Exception {
        Path card = file("card", card(64));
        Outcome all = tool(card, false, "inspect", "--key", "FFFFFFFFFFFF", "--key", "A0A1A2A3A4A5",
            "--key", "B0B1B2B3B4B5");
        assertEquals(0, all.exit, all.output);
        assertTrue(all.output.contains("sector 0, blocks 0-3: opened by key A FFFFFFFFFFFF and key B FFFFFFFFFFFF"
            + " (authenticates, but opens nothing: it is readable)"), all.output);
        assertTrue(all.output.contains("sector 1, blocks 4-7: opened by key A A0A1A2A3A4A5 and key B B0B1B2B3B4B5\n"),
            all.output);
        assertTrue(all.output.contains("    7  A0 A1 A2 A3 A4 A5 3B 46 9C 69 B0 B1 B2 B3 B4 B5  trailer"), all.output);

        Outcome some = tool(card, false, "inspect");
        assertEquals(1, some.exit, some.output);
        assertTrue(some.output.contains("sector 1, blocks 4-7: no key given opens it"), some.output);
        assertTrue(some.output.contains("javaTQ640: sector 1: no key A among the 1 tried"), some.output);
        assertTrue(some.output.contains("    5  -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --  unreadable"),
            some.output);
    }

    /**
     * A key that is not among those given, on a sector read whole all the same, is no failure
     * of inspect: a tag formatted for NDEF is read whole with the public keys, its owner's key B
     * secret by design; so is a sector opened by key B alone. It is said on the sector's line,
     * and inspect exits 0; only blocks not read make it exit 1.
     */
    @Test
    void aSectorReadWholeWithoutOneOfItsKeysIsNoFailure() throws Exception {
        byte[] tag = DumpRestoreTest.freshCard(64);
        System.arraycopy(ApplicationDirectory.forNdef(16).firstPart(), 0, tag, 16, 32);
        put(tag, 3, Hex.parse("A0A1A2A3A4A5 787788C1 0123456789AB"));
        for (int sector = 1; sector < 16; sector++) {
            put(tag, MemoryCard.trailerOf(sector), Hex.parse("D3F7D3F7D3F7 7F078840 0123456789AB"));
        }
        Outcome publicKeys = tool(file("tag", tag), false, "inspect", "--key", "A0A1A2A3A4A5", "--key", "D3F7D3F7D3F7");
        assertEquals(0, publicKeys.exit, publicKeys.output);
        assertFalse(publicKeys.output.contains("javaTQ640:"), publicKeys.output);
        assertTrue(publicKeys.output.contains("sector 0, blocks 0-3: opened by key A A0A1A2A3A4A5; key B not among"
            + " the keys given\n"), publicKeys.output);
        assertTrue(publicKeys.output.contains("sector 15, blocks 60-63: opened by key A D3F7D3F7D3F7; key B not among"
            + " the keys given\n"), publicKeys.output);
        assertTrue(publicKeys.output.contains("   63  D3 F7 D3 F7 D3 F7 7F 07 88 40 -- -- -- -- -- --  trailer"),
            publicKeys.output);

        Outcome keyB = tool(file("card", card(64)), false, "inspect", "--key", "FFFFFFFFFFFF", "--key",
            "B0B1B2B3B4B5");
        assertEquals(0, keyB.exit, keyB.output);
        assertTrue(keyB.output.contains("sector 1, blocks 4-7: opened by key B B0B1B2B3B4B5; key A not among the keys"
            + " given\n"), keyB.output);
        assertTrue(keyB.output.contains("    7  -- -- -- -- -- -- 3B 46 9C 69 B0 B1 B2 B3 B4 B5  trailer"),
            keyB.output);
    }

    /**
     * A 4K card laid out with a directory of version 2: sector 0 and 16 hold it (their trailers
     * A0A1A2A3A4A5 787788 C2), naming sector 2 defect (stored 01 00), 3 card holder information
     * (04 00), 17 free, 39 an application of its own and every other sector NDEF.
     */
    static byte[] directoryCard() {
        byte[] image = DumpRestoreTest.freshCard(256);
        ApplicationDirectory directory = ApplicationDirectory.forNdef(40).with(2, 0x0100).with(3, 0x0400)
            .with(17, ApplicationDirectory.FREE).with(39, 0x4810);
        System.arraycopy(directory.firstPart(), 0, image, 16, 32);
        System.arraycopy(directory.secondPart(), 0, image, 64 * 16, 48);
        for (int sector : new int[] {0, 16}) {
            put(image, MemoryCard.trailerOf(sector), Hex.parse("A0A1A2A3A4A5787788C2FFFFFFFFFFFF"));
        }
        return image;
    }

    /**
     * inspect names the application the card's directory gives each sector, and says which
     * sectors hold the directory, in its text and on its page; a directory damaged, announced in
     * a version the card cannot hold, or not read whole is said so, its applications unsaid.
     */
    @Test
    void inspectNamesTheDirectorysApplications() throws Exception {
        byte[] small = MemoryCardImages.ndefCardOfAnotherImplementation();
        byte[] damaged = small.clone();
        damaged[16] = (byte) 0xC1;  // the CRC byte: the directory's content gives C0
        byte[] twoOnASmallCard = small.clone();
        twoOnASmallCard[3 * 16 + 9] = (byte) 0xC2;
        byte[] large = directoryCard();
        byte[] secondDamaged = large.clone();
        secondDamaged[65 * 16] ^= 1;
        String none = "in the application directory";
        Object[][] cases = {
            // the image, the notes it gets by sector (sector, note), a note no sector gets
            {small, new Object[] {0, "holds the application directory, version 1",
                1, "in the application directory: NDEF (stored 03 E1)",
                2, "in the application directory: free (stored 00 00)"}, null},
            {large, new Object[] {0, "holds the application directory, version 2 (its second part in sector 16)",
                1, "in the application directory: NDEF (stored 03 E1)",
                2, "in the application directory: defect (stored 01 00)",
                3, "in the application directory: card holder information (stored 04 00)",
                16, "holds the application directory's second part (version 2)",
                17, "in the application directory: free (stored 00 00)",
                39, "in the application directory: function cluster 10, application code 48 (stored 48 10)"},
                null},
            {damaged, new Object[] {0, "the card's application directory in sector 0 is damaged: its CRC byte is C1,"
                + " but its content gives C0: its sectors' applications are left unsaid"}, none},
            {secondDamaged, new Object[] {0, "holds the application directory, version 2 (its second part in sector 16)",
                0, "the card's application directory in sector 16 is damaged: its CRC byte is"}, none},
            {twoOnASmallCard, new Object[] {0, "the general-purpose byte, C2, announces an application directory of"
                + " version 2, which goes on in sector 16, but this card has 16 sectors"}, none},
            {DumpRestoreTest.freshCard(256), new Object[] {}, "application directory"},
        };
        for (Object[] c : cases) {
            byte[] card = (byte[]) c[0];
            Path image = file("directory.img", card);
            assertEquals(0, run("inspect", image.toString()), err);
            String text = out;
            Path page = temp.resolve("directory.html");
            assertEquals(0, run("inspect", image.toString(), "--html", page.toString()), err);
            String html = new String(Files.readAllBytes(page), StandardCharsets.UTF_8);
            Object[] notes = (Object[]) c[1];
            for (int i = 0; i < notes.length; i += 2) {
                int sector = (Integer) notes[i];
                String note = (String) notes[i + 1];
                Matcher inText = Pattern.compile("(?s)\\nsector " + sector + ", blocks [^\\n]*\\n(  [^\\n]*\\n)*?  note: "
                    + Pattern.quote(note)).matcher(text);
                assertTrue(inText.find(), "sector " + sector + ": " + note + "\n" + text);
                Matcher onPage = Pattern.compile("(?s)<section class=\"sector\" id=\"sector-" + sector + "\".*?"
                    + "<li class=\"note\">" + Pattern.quote(CardPage.escape(note)) + "[^<]*</li>.*?</section>")
                    .matcher(html);
                assertTrue(onPage.find(), "sector " + sector + " on the page: " + note);
            }
            if (c[2] != null) {
                assertFalse(text.contains((String) c[2]) || html.contains((String) c[2]), c[2] + "\n" + text);
            }
        }

        // Sectors the directory names alike, their conditions the same, read as one: sector 3 as sector 2, both free.
        assertEquals(0, run("inspect", file("small.img", small).toString()));
        assertTrue(out.contains("sector 3, blocks 12-15\n  access bytes FF 07 80 69, as in sector 2\n"), out);
        // A directory not read whole: its blocks unknown in a partial image.
        Path partial = file("partial.txt", hexText(large, new int[] {65, 0, 16}).getBytes(StandardCharsets.US_ASCII));
        assertEquals(0, run("inspect", partial.toString()), err);
        assertTrue(out.contains("  note: the application directory was not read whole: its sectors' applications are"
            + " not known\n"), out);
        assertFalse(out.contains(none), out);
    }

    /** Chromium with a profile of its own; its standard output, its complaints (no D-Bus here) left aside. */
    String chromium(String... args) throws Exception {
        List<String> command = new ArrayList<>(Arrays.asList("chromium", "--headless", "--no-sandbox", "--disable-gpu",
            "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--user-data-dir=" + temp.resolve("chromium-profile")));
        command.addAll(Arrays.asList(args));
        Process process = new ProcessBuilder(command).redirectError(temp.resolve("chromium.log").toFile()).start();
        ByteArrayOutputStream output = new ByteArrayOutputStream();
        try (InputStream in = process.getInputStream()) {
            byte[] chunk = new byte[8192];
            for (int n; (n = in.read(chunk)) > 0; ) {
                output.write(chunk, 0, n);
            }
        }
        if (!process.waitFor(120, TimeUnit.SECONDS)) {
            process.destroyForcibly();
            throw new AssertionError("chromium did not finish");
        }
        assertEquals(0, process.exitValue(), new String(Files.readAllBytes(temp.resolve("chromium.log")),
            StandardCharsets.UTF_8));
        return new String(output.toByteArray(), StandardCharsets.UTF_8);
    }

    /**
     * The page as Chromium reads it: a row for every block, of the kind the image holds there,
     * each sector's conditions beside it; nothing loaded from elsewhere and no script; the keys
     * shown only when asked for. Screenshots are kept in the build folder for a person to look at.
     */
    @Test
    void thePageHoldsEveryBlockAsChromiumReadsIt() throws Exception {
        for (int blocks : new int[] {64, 256}) {
            byte[] card = card(blocks);
            Path image = file("card-" + blocks + ".txt", hexText(card, new int[] {9, 0, 16}, new int[] {23, 0, 16})
                .getBytes(StandardCharsets.US_ASCII));
            Path page = temp.resolve("card-" + blocks + ".html");
            assertEquals(0, run("inspect", image.toString(), "--html", page.toString()), err);
            assertEquals("wrote the page of " + image + " to " + page + " (keys hidden; --show-keys shows them)",
                out.trim());
            String html = new String(Files.readAllBytes(page), StandardCharsets.UTF_8);
            assertFalse(html.contains("<script") || html.contains("http:") || html.contains("https:")
                || html.contains("src="), "self-contained, nothing to run");
            assertFalse(html.contains("A0 A1 A2 A3 A4 A5") || html.contains("B0 B1 B2 B3 B4 B5"), "keys hidden");

            String dom = chromium("--dump-dom", page.toUri().toString());
            Map<Integer, String> kinds = new LinkedHashMap<>();
            Matcher row = Pattern.compile("<tr class=\"block [a-z]+\" id=\"block-(\\d+)\" data-block=\"\\d+\""
                + " data-kind=\"([a-z]+)\">").matcher(dom);
            while (row.find()) {
                kinds.put(Integer.parseInt(row.group(1)), row.group(2));
            }
            assertEquals(blocks, kinds.size(), "a row for every block");
            for (int block = 0; block < blocks; block++) {
                String kind = block == 0 ? "manufacturer"
                    : block == 9 || block == 23 ? "unreadable"  // 23: sector 5's trailer, wholly unknown
                    : block == MemoryCard.trailerOf(MemoryCard.sectorOf(block)) ? "trailer"
                    : Arrays.asList(4, 6, 13, 150).contains(block) ? "value" : "data";
                assertEquals(kind, kinds.get(block), "block " + block);
            }
            assertTrue(dom.contains("<li>block 6 [110] key A or B: read, decrement/transfer/restore; key B: write,"
                + " increment</li>"), "the conditions beside sector 1");
            assertTrue(dom.contains("Hello &lt;b&gt;&amp;&lt;/b&gt;!!"), "data as text, escaped");
            chromium("--screenshot=" + Paths.get(System.getProperty("test.build"), "tests", "inspect-page-"
                + (blocks == 64 ? "1k" : "4k") + ".png"), "--window-size=1400,2400", page.toUri().toString());

            assertEquals(0, run("inspect", image.toString(), "--html", page.toString(), "--show-keys"), err);
            html = new String(Files.readAllBytes(page), StandardCharsets.UTF_8);
            assertTrue(html.contains("A0 A1 A2 A3 A4 A5 3B 46 9C 69 B0 B1 B2 B3 B4 B5"), "keys shown when asked");
        }
    }

    /**
     * The page hides every key byte it knows, whatever else of the trailer is known: a dump keeps
     * the keys that opened a sector even when its trailer could not be read, so that a trailer
     * whose access bytes are unknown still holds keys.
     */
    @Test
    void thePageHidesTheKeysOfEveryTrailer() throws Exception {
        byte[] card = card(64);
        String[] trailers = {
            "A0A1A2A3A4A5 3B469C69 B0B1B2B3B4B5",  // whole
            "A0A1A2A3A4A5 -------- B0B1B2B3B4B5",  // the keys that opened it, its access bytes not read
            "------------ -------- B0B1B2B3B4B5",  // key B alone
            "A0A1A2A3A4A5 ------69 ------------",  // key A alone
        };
        for (String trailer : trailers) {
            String text = hexText(card).replace("A0A1A2A3A4A53B469C69B0B1B2B3B4B5", trailer.replace(" ", ""));
            Path image = file("keys.txt", text.getBytes(StandardCharsets.US_ASCII));
            Path page = temp.resolve("keys.html");
            assertEquals(0, run("inspect", image.toString(), "--html", page.toString()), err);
            String html = new String(Files.readAllBytes(page), StandardCharsets.UTF_8);
            assertFalse(html.contains("A0 A1 A2 A3 A4 A5") || html.contains("B0 B1 B2 B3 B4 B5"), trailer + "\n" + html);
            assertEquals(0, run("inspect", image.toString(), "--html", page.toString(), "--show-keys"), err);
            html = new String(Files.readAllBytes(page), StandardCharsets.UTF_8);
            String shown = trailer.startsWith("-") ? "B0 B1 B2 B3 B4 B5" : "A0 A1 A2 A3 A4 A5";
            assertTrue(html.contains(shown), "shown when asked: " + trailer);
        }
    }

    /** A page that cannot be written is found before anything is read; a failed inspect leaves an old page as it was. */
    @Test
    void aFailedInspectWritesNothing() throws Exception {
        Path image = file("card.img", card(64));
        Path nowhere = temp.resolve("missing-folder").resolve("page.html");
        assertEquals(2, run("inspect", image.toString(), "--html", nowhere.toString()));
        assertEquals("javaTQ640: cannot write " + nowhere + ": no such folder\n", err);
        Path page = file("page.html", "an old page".getBytes(StandardCharsets.US_ASCII));
        assertEquals(2, run("inspect", file("short", new byte[100]).toString(), "--html", page.toString()));
        assertTrue(err.startsWith("javaTQ640: FILE "), err);
        assertEquals("an old page", new String(Files.readAllBytes(page), StandardCharsets.US_ASCII));
        assertEquals(2, run("inspect", image.toString(), image.toString()));
        assertTrue(err.contains("wrong number of arguments for inspect"), err);
    }

    @Test
    void diffSaysWhatChangedBySectorAndByte() throws Exception {
        byte[] a = card(64);
        byte[] b = a.clone();
        b[5 * 16 + 2] = 'L';
        Arrays.fill(b, 5 * 16 + 5, 5 * 16 + 8, (byte) '_');
        put(b, 4, value(75, 4));
        put(b, MemoryCard.trailerOf(3), new SectorTrailer(KEY_A, AccessConditions.of(0, 0, 0, 3), KEY_B).bytes());
        Path fileA = file("a.img", a);
        Path fileB = file("b.img", b);
        assertEquals(1, run("diff", fileA.toString(), fileB.toString()), err);
        String expected = String.join("\n",
            "sector 1, blocks 4-7",
            "  block 4: bytes 0, 4, 8 differ",
            "    A  64 00 00 00 9B FF FF FF 64 00 00 00 04 FB 04 FB",
            "    B  4B 00 00 00 B4 FF FF FF 4B 00 00 00 04 FB 04 FB",
            "       ^^          ^^          ^^",
            "    A: value 100, address 04",
            "    B: value 75, address 04",
            "  block 5: bytes 2, 5-7 differ",
            "    A  48 65 6C 6C 6F 20 3C 62 3E 26 3C 2F 62 3E 21 21",
            "    B  48 65 4C 6C 6F 5F 5F 5F 3E 26 3C 2F 62 3E 21 21",
            "             ^^       ^^ ^^ ^^",
            "sector 3, blocks 12-15",
            "  block 15 (trailer): bytes 0-6, 8, 10-15 differ",
            "    A  FF FF FF FF FF FF FF 07 80 69 FF FF FF FF FF FF",
            "    B  A0 A1 A2 A3 A4 A5 7F 07 88 69 B0 B1 B2 B3 B4 B5",
            "       ^^ ^^ ^^ ^^ ^^ ^^ ^^    ^^    ^^ ^^ ^^ ^^ ^^ ^^",
            "    changed: key A, access bytes, key B",
            "    A: block 12 [000] key A: read, write, increment, decrement/transfer/restore",
            "    A: block 13 [000] key A: read, write, increment, decrement/transfer/restore",
            "    A: block 14 [000] key A: read, write, increment, decrement/transfer/restore",
            "    A: trailer [001] key A: write key A, read access bits, write access bits, read key B, write key B",
            "    B: block 12 [000] key A or B: read, write, increment, decrement/transfer/restore",
            "    B: block 13 [000] key A or B: read, write, increment, decrement/transfer/restore",
            "    B: block 14 [000] key A or B: read, write, increment, decrement/transfer/restore",
            "    B: trailer [011] key A or B: read access bits; key B: write key A, write access bits, write key B;"
                + " never: read key B",
            "21 bytes differ, in 3 blocks of 2 sectors [1, 3]",
            "");
        assertEquals(expected, out);

        assertEquals(0, run("diff", fileA.toString(), fileA.toString()), err);
        assertEquals("the same\n", out);
        byte[] oneByteOff = Files.readAllBytes(fileA);
        oneByteOff[16 * 6] ^= 1;
        assertEquals(1, run("diff", fileA.toString(), file("one-off.img", oneByteOff).toString()), err);
        assertTrue(out.endsWith("\n1 byte differs, in 1 block of 1 sector [1]\n"), out);
        Path partial = file("partial.txt", hexText(a, new int[] {7, 0, 6}).getBytes(StandardCharsets.US_ASCII));
        assertEquals(0, run("diff", fileA.toString(), partial.toString()), err);
        assertEquals("sector 1, blocks 4-7\n  block 7: bytes 0-5 known on one side only (--), not compared\n"
            + "the same where both are known (6 bytes known on one side only)\n", out);

        assertEquals(2, run("diff", fileA.toString(), file("4k.img", card(256)).toString()));
        assertTrue(err.contains("is a 1K card's image and B " + temp.resolve("4k.img") + " a 4K card's: they do not"
            + " compare"), err);
        assertEquals(2, run("diff", fileA.toString(), temp.resolve("missing.img").toString()));
        assertEquals("javaTQ640: cannot read " + temp.resolve("missing.img") + ": no such file\n", err);
        assertEquals(2, run("diff", fileA.toString()));
        assertEquals(2, run("diff", fileA.toString(), file("short", new byte[10]).toString()));
        assertTrue(err.startsWith("javaTQ640: B "), err);
        assertEquals(Hex.format(a), Hex.format(Files.readAllBytes(fileA)), "diff reads, never writes");
    }
}
