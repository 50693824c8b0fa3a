package qorv.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import qorv.reader.AccessConditions;
import qorv.reader.Hex;
import qorv.reader.Key;
import qorv.reader.KeyType;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;
import qorv.reader.SectorTrailer;
import qorv.testing.Cardpeek;

/**
 * Debian's cardpeek, a card browser we did not write, reads a card whose sectors our API gave
 * several access conditions, through pcscd and the virtual reader, with its own script for these
 * cards and a key file of per-sector keys; its decoded conditions and the data it read agree
 * with what inspect says of the same card, read through the reader library over PC/SC.
 *
 * <p>Runs inside the PC/SC test rig with -Djavatq640.reader naming lib/pcsc/libqorv32.so and
 * -Dtest.cardpeek.reader naming the virtual reader's memory-card slot as cardpeek names readers.
 * Trailer condition 110 is left out: cardpeek's table gives key B the right to write key B under
 * it, where the cards' public table says never.
 */
class CardpeekComparisonTest {
    static final int PORT = 8;

    /** By sector: the conditions of groups 0, 1, 2 and the trailer written, and the key type cardpeek opens it with. */
    static final Object[][] SECTORS = {
        {1, AccessConditions.of(0b000, 0b000, 0b000, 0b011), KeyType.A},
        {2, AccessConditions.of(0b001, 0b110, 0b010, 0b011), KeyType.A},
        {3, AccessConditions.of(0b100, 0b101, 0b011, 0b101), KeyType.B},
        {4, AccessConditions.of(0b000, 0b000, 0b000, 0b100), KeyType.A},
        {5, AccessConditions.of(0b010, 0b010, 0b010, 0b111), KeyType.A},
        {6, AccessConditions.of(0b000, 0b001, 0b000, 0b000), KeyType.A},
        {7, AccessConditions.of(0b000, 0b000, 0b110, 0b010), KeyType.A},
        {8, AccessConditions.of(0b111, 0b000, 0b000, 0b001), KeyType.A},
        {9, AccessConditions.of(0b110, 0b110, 0b110, 0b011), KeyType.A},
    };

    @TempDir
    Path temp;

    static Key key(KeyType type, int sector) {
        return Key.parse(String.format(Locale.ROOT, "%s0%s1%s2%s3%s4%02X", type == KeyType.A ? "A" : "B",
            type == KeyType.A ? "A" : "B", type == KeyType.A ? "A" : "B", type == KeyType.A ? "A" : "B",
            type == KeyType.A ? "A" : "B", sector));
    }

    /** Text, values and each sector's trailer, written through the API over PC/SC. */
    static void writeTheCard() {
        try (Reader reader = Reader.open(PORT)) {
            MemoryCard card = reader.findCard();
            for (Object[] row : SECTORS) {
                int sector = (Integer) row[0];
                AccessConditions conditions = (AccessConditions) row[1];
                card.authenticate(KeyType.A, sector, MemoryCard.DEFAULT_KEY);
                int first = MemoryCard.firstBlock(sector);
                card.writeBlock(first, String.format(Locale.ROOT, "sector %2d, data!", sector)
                    .getBytes(StandardCharsets.US_ASCII));
                card.writeBlock(first + 1, InspectDiffTest.value(100 * sector, first + 1));
                card.writeBlock(first + 2, InspectDiffTest.value(-sector, first + 2));
                SectorTrailer trailer = new SectorTrailer(key(KeyType.A, sector), conditions, key(KeyType.B, sector));
                if (conditions.freezesAccessBits()) {
                    card.writeTrailerAllowingFreeze(sector, trailer);
                } else {
                    card.writeTrailer(sector, trailer);
                }
            }
        }
    }

    /** inspect's text of the card, every key given. */
    String inspect() throws Exception {
        StringBuilder keys = new StringBuilder("FFFFFFFFFFFF\n");
        for (Object[] row : SECTORS) {
            for (KeyType type : KeyType.values()) {
                keys.append(Hex.format(key(type, (Integer) row[0]).bytes())).append('\n');
            }
        }
        Path file = temp.resolve("keys.txt");
        Files.write(file, keys.toString().getBytes(StandardCharsets.US_ASCII));
        ToolRun run = ToolRun.of("--port", String.valueOf(PORT), "inspect", "--keys", file.toString());
        assertEquals(1, run.status, "block 32 reads under no key: " + run.err);
        assertEquals("javaTQ640: sector 8: blocks [32] not read\n", run.err);
        return run.out;
    }

    /** inspect's words, "key A or B: read, write; never: increment", as each operation's keys. */
    static Map<String, AccessConditions.Allowed> inspectAllowed(String words) {
        Map<String, AccessConditions.Allowed> allowed = new HashMap<>();
        for (String part : words.split("; ")) {
            String[] whoAndWhat = part.split(": ", 2);
            AccessConditions.Allowed who = null;
            for (AccessConditions.Allowed candidate : AccessConditions.Allowed.values()) {
                if (candidate.toString().equals(whoAndWhat[0])) {
                    who = candidate;
                }
            }
            for (String operation : whoAndWhat[1].split(", ")) {
                allowed.put(operation, who);
            }
        }
        return allowed;
    }

    /** Key B's rights taken out, as a card does while key B is readable (the table's footnote). */
    static AccessConditions.Allowed withoutKeyB(AccessConditions.Allowed allowed, boolean keyBReadable) {
        if (!keyBReadable) {
            return allowed;
        }
        return allowed == AccessConditions.Allowed.KEY_A_OR_B ? AccessConditions.Allowed.KEY_A
            : allowed == AccessConditions.Allowed.KEY_B ? AccessConditions.Allowed.NEVER : allowed;
    }

    @Test
    void cardpeekAndInspectAgreeOnEveryConditionAndByte() throws Exception {
        writeTheCard();
        String inspected = inspect();

        StringBuilder keys = new StringBuilder("# sector:key type:key, as the script reads them\n*:a:FFFFFFFFFFFF\n");
        for (Object[] row : SECTORS) {
            KeyType type = (KeyType) row[2];
            keys.append(row[0]).append(':').append(type == KeyType.A ? 'a' : 'b').append(':')
                .append(Hex.format(key(type, (Integer) row[0]).bytes())).append('\n');
        }
        Map<Integer, Cardpeek.Sector> sectors = Cardpeek.read(temp.resolve("home"), keys.toString());
        assertEquals(16, sectors.size(), "cardpeek read every sector of the 1K card");

        Map<Integer, List<String>> conditionLines = conditionLinesBySector(inspected);
        List<String> compared = new ArrayList<>();
        for (int sector = 0; sector < 16; sector++) {
            compareSector(sector, sectors.get(sector), conditionLines.get(sector), inspected, compared);
        }
        assertEquals(16 * 4 + 16 * 4, compared.size(), "every group's conditions and every block compared: " + compared);
    }

    /** Each sector's condition lines in inspect's text, "as in sector N" followed to sector N's. */
    static Map<Integer, List<String>> conditionLinesBySector(String inspected) {
        Map<Integer, List<String>> bySector = new HashMap<>();
        Integer sector = null;
        for (String line : inspected.split("\n")) {
            Matcher head = Pattern.compile("^sector (\\d+), blocks").matcher(line);
            Matcher same = Pattern.compile("^  access bytes .*, as in sector (\\d+)$").matcher(line);
            if (head.find()) {
                sector = Integer.parseInt(head.group(1));
                bySector.put(sector, new ArrayList<>());
            } else if (same.find()) {
                bySector.put(sector, bySector.get(Integer.parseInt(same.group(1))));
            } else if (sector != null && line.matches("^  (block \\d+|trailer) \\[[01]{3}\\] .*")) {
                bySector.get(sector).add(line.trim());
            }
        }
        return bySector;
    }

    void compareSector(int sector, Cardpeek.Sector theirs, List<String> lines, String inspected, List<String> compared) {
        String where = "sector " + sector;
        boolean openedWithKeyB = false;
        for (Object[] row : SECTORS) {
            openedWithKeyB |= (Integer) row[0] == sector && row[2] == KeyType.B;
        }
        assertEquals(4, lines.size(), where + ": " + lines);
        int trailerCondition = Integer.parseInt(lines.get(3).replaceAll("^trailer \\[([01]{3})\\].*", "$1"), 2);
        boolean keyBReadable = trailerCondition <= 0b010;
        for (Map.Entry<Integer, Integer> condition : theirs.conditions.entrySet()) {
            int group = condition.getKey();
            String line = lines.get(group);
            int ours = Integer.parseInt(line.replaceAll("^[a-z ]*\\d* ?\\[([01]{3})\\].*", "$1"), 2);
            assertEquals((int) condition.getValue(), ours, where + ", group " + group + ": " + line);
            Map<String, AccessConditions.Allowed> ourRights = inspectAllowed(line.replaceAll("^.*?\\[[01]{3}\\] ", "")
                .replaceAll(" \\(block 0 stays read-only whatever its condition\\)$", ""));
            Map<String, String> theirRights = new HashMap<>(theirs.rights.get(group));
            theirRights.remove("read key A");  // key A is never read: inspect leaves it unsaid
            assertEquals(ourRights.keySet(), theirRights.keySet(), where + ", group " + group);
            for (Map.Entry<String, String> operation : theirRights.entrySet()) {
                assertEquals(withoutKeyB(Cardpeek.allowed(operation.getValue()), keyBReadable),
                    ourRights.get(operation.getKey()), where + ", group " + group + ", " + operation.getKey());
            }
            compared.add(where + " group " + group);
        }
        for (int index = 0; index < 4; index++) {
            int block = sector * 4 + index;
            String theirHex = theirs.blocks.get(index);
            Matcher line = Pattern.compile("(?m)^ {2,4}" + block + "  ((?:[0-9A-F-]{2} ){15}[0-9A-F-]{2})  (.*)$")
                .matcher(inspected);
            assertTrue(line.find(), "block " + block + " in inspect's text");
            String ourHex = line.group(1).replace(" ", "");
            assertTrue(theirs.blocks.containsKey(index), "block " + block + " in cardpeek's tree");
            if (theirHex == null) {
                assertEquals("unreadable", line.group(2), "block " + block);
            } else if (index < 3) {
                assertEquals(theirHex, ourHex, "block " + block);
            } else {
                // cardpeek fills in the key it opened the sector with; the rest of its trailer is as read
                assertEquals(theirHex.substring(12, 20), ourHex.substring(12, 20), "block " + block + "'s access bytes");
                if (openedWithKeyB) {
                    assertEquals(theirHex.substring(20), ourHex.substring(20), "block " + block + "'s key B");
                } else if (keyBReadable) {
                    assertEquals(theirHex, ourHex, "block " + block + ", keys and all");
                } else {
                    assertEquals(theirHex.substring(0, 12), ourHex.substring(0, 12), "block " + block + "'s key A");
                }
            }
            compared.add("block " + block);
        }
    }
}
