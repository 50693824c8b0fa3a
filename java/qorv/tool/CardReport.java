package qorv.tool;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import qorv.reader.AccessConditions;
import qorv.reader.MemoryCard;
import qorv.reader.SectorTrailer;

/**
 * A card's image read as what it holds: block 0's manufacturer data, and for each sector its
 * access conditions, which key opened it, and each block's kind (data, value, trailer, or not
 * read), value blocks decoded. {@code inspect} prints it and draws it as a page; {@code diff}
 * decodes trailers with it. Notes are lines about a sector that anything may add, such as the
 * application a card's directory gives it.
 */
final class CardReport {
    static final int BLOCK = MemoryCard.BLOCK_BYTES;
    /** The ATQA's UID-size bits, in its first byte as stored, and their values for a 4- and a 7-byte UID. */
    private static final int UID_SIZE = 0xC0;
    private static final int SINGLE_SIZE_UID = 0x00;
    private static final int DOUBLE_SIZE_UID = 0x40;

    /** What a block is, as the page colours it. */
    enum Kind {
        MANUFACTURER("manufacturer"),
        DATA("data"),
        VALUE("value"),
        TRAILER("trailer"),
        UNREADABLE("unreadable");

        final String word;

        Kind(String word) {
            this.word = word;
        }
    }

    /** One block: its bytes (each known or not), its kind, and the value it holds if it is a value block. */
    static final class Block {
        final int number;
        final byte[] bytes;
        final boolean[] known;
        final Kind kind;
        /** For a value block: its value, and its address byte. */
        final int value;
        final int address;
        /** For a value block: whether the address byte's four copies agree (the value's must, to be one). */
        final boolean addressAgrees;

        Block(int number, byte[] bytes, boolean[] known, Kind kind, int value, int address, boolean addressAgrees) {
            this.number = number;
            this.bytes = bytes;
            this.known = known;
            this.kind = kind;
            this.value = value;
            this.address = address;
            this.addressAgrees = addressAgrees;
        }

        /** The bytes from {@code from} up to {@code to} in hex, a space between bytes, {@code --} for each not known. */
        String hex(int from, int to) {
            StringBuilder text = new StringBuilder();
            for (int i = from; i < to; i++) {
                text.append(i > from ? " " : "").append(known[i] ? String.format("%02X", bytes[i] & 0xFF)
                    : CardImages.UNKNOWN);
            }
            return text.toString();
        }

        /** The bytes as text, a dot for each byte that is not printable ASCII or not known. */
        String text() {
            StringBuilder text = new StringBuilder();
            for (int i = 0; i < BLOCK; i++) {
                int b = bytes[i] & 0xFF;
                text.append(known[i] && b >= 0x20 && b < 0x7F ? (char) b : '.');
            }
            return text.toString();
        }
    }

    /** One sector: its blocks, its access conditions, the keys that opened it, and notes. */
    static final class Sector {
        final int number;
        final List<Block> blocks = new ArrayList<>();
        /** The conditions its trailer holds; null when its access bytes are not known or disagree. */
        AccessConditions conditions;
        /** Whether its access bytes are known but disagree with their copies. */
        boolean accessBroken;
        /** The keys found on a card: "key A FFFFFFFFFFFF", ...; null for an image. */
        List<String> openedBy;
        /** On a card, the keys neither among those given nor read back: "key B", ...; empty for an image. */
        final List<String> keysNotFound = new ArrayList<>();
        final List<String> notes = new ArrayList<>();

        Sector(int number) {
            this.number = number;
        }

        int first() {
            return MemoryCard.firstBlock(number);
        }

        /**
         * Which keys opened the sector on a card, such as "opened by key A D3F7D3F7D3F7; key B not
         * among the keys given", or "no key given opens it"; null for an image.
         */
        String opened() {
            if (openedBy == null) {
                return null;
            }
            if (openedBy.isEmpty()) {
                return "no key given opens it";
            }
            return "opened by " + String.join(" and ", openedBy) + (keysNotFound.isEmpty() ? ""
                : "; " + String.join(" and ", keysNotFound) + " not among the keys given");
        }

        int last() {
            return MemoryCard.trailerOf(number);
        }

        Block trailer() {
            return blocks.get(blocks.size() - 1);
        }

        /** The data blocks access group {@code group} covers, such as "block 4" or "blocks 128-132". */
        String blocksOf(int group) {
            int size = MemoryCard.blocksIn(number) == 4 ? 1 : 5;
            int from = first() + group * size;
            return size == 1 ? "block " + from : "blocks " + from + "-" + (from + size - 1);
        }
    }

    /** Adds notes to a report's sectors. */
    interface Annotator {
        void annotate(CardReport report);
    }

    final CardImages.Image image;
    final List<Sector> sectors = new ArrayList<>();

    private CardReport(CardImages.Image image) {
        this.image = image;
    }

    boolean fourK() {
        return image.blocks() == 256;
    }

    /** The report of {@code image}; annotators add their notes. */
    static CardReport of(CardImages.Image image, List<Annotator> annotators) {
        CardReport report = new CardReport(image);
        int sectors = image.blocks() == 64 ? 16 : 40;
        for (int number = 0; number < sectors; number++) {
            Sector sector = new Sector(number);
            int trailer = MemoryCard.trailerOf(number);
            int access = trailer * BLOCK + SectorTrailer.ACCESS_OFFSET;
            if (image.knownFrom(access, access + 4)) {
                sector.conditions = CardImages.conditionsAt(image.bytes, trailer * BLOCK);
                sector.accessBroken = sector.conditions == null;
            }
            for (int block = sector.first(); block <= trailer; block++) {
                sector.blocks.add(block(image, block, block == trailer));
            }
            report.sectors.add(sector);
        }
        for (Annotator annotator : annotators) {
            annotator.annotate(report);
        }
        return report;
    }

    private static Block block(CardImages.Image image, int number, boolean trailer) {
        int offset = number * BLOCK;
        byte[] bytes = Arrays.copyOfRange(image.bytes, offset, offset + BLOCK);
        boolean[] known = Arrays.copyOfRange(image.known, offset, offset + BLOCK);
        boolean whole = image.knownFrom(offset, offset + BLOCK);
        if (trailer) {
            boolean accessKnown = image.knownFrom(offset + SectorTrailer.ACCESS_OFFSET, offset + SectorTrailer.KEY_B_OFFSET);
            return new Block(number, bytes, known, accessKnown ? Kind.TRAILER : Kind.UNREADABLE, 0, 0, false);
        }
        if (!whole) {
            return new Block(number, bytes, known, Kind.UNREADABLE, 0, 0, false);
        }
        if (number == 0) {
            return new Block(number, bytes, known, Kind.MANUFACTURER, 0, 0, false);
        }
        int value = littleEndian(bytes, 0);
        boolean valueAgrees = littleEndian(bytes, 4) == ~value && littleEndian(bytes, 8) == value;
        if (!valueAgrees) {
            return new Block(number, bytes, known, Kind.DATA, 0, 0, false);
        }
        int address = bytes[12] & 0xFF;
        boolean addressAgrees = (bytes[13] & 0xFF) == (~address & 0xFF) && (bytes[14] & 0xFF) == address
            && (bytes[15] & 0xFF) == (~address & 0xFF);
        return new Block(number, bytes, known, Kind.VALUE, value, address, addressAgrees);
    }

    private static int littleEndian(byte[] bytes, int at) {
        return (bytes[at] & 0xFF) | (bytes[at + 1] & 0xFF) << 8 | (bytes[at + 2] & 0xFF) << 16 | (bytes[at + 3] & 0xFF) << 24;
    }

    /**
     * Block 0 in words, as the UID's size lays it out: a 4-byte UID, its check byte (checked),
     * SAK and ATQA; or a 7-byte UID, then SAK and ATQA, and no check byte. The ATQA's first byte
     * gives the UID's size in its top two bits (ISO/IEC 14443-3: 00 single, 01 double): block 0
     * is a 7-byte UID's when it is not a 4-byte one's (its check byte right, its ATQA a 4-byte
     * UID's) and bytes 8 and 9 hold the ATQA of a 7-byte UID.
     */
    String manufacturer() {
        if (!image.knownFrom(0, 8)) {
            return "block 0 not read";
        }
        byte[] b = image.bytes;
        int check = (b[0] ^ b[1] ^ b[2] ^ b[3]) & 0xFF;
        boolean checkRight = check == (b[4] & 0xFF);
        boolean fourBytes = checkRight && (b[6] & UID_SIZE) == SINGLE_SIZE_UID;
        if (!fourBytes && image.knownFrom(0, 10) && (b[8] & UID_SIZE) == DOUBLE_SIZE_UID) {
            return String.format(Locale.ROOT, "UID %s (7 bytes, no check byte), SAK %s, ATQA %02X %02X as stored",
                Tool.spaced(Arrays.copyOf(b, 7)), sakWords(b[7] & 0xFF), b[8] & 0xFF, b[9] & 0xFF);
        }
        return String.format(Locale.ROOT, "UID %s, check byte %02X (%s), SAK %s, ATQA %02X %02X as stored",
            Tool.spaced(Arrays.copyOf(b, 4)), b[4] & 0xFF, checkRight ? "right" : String.format(Locale.ROOT,
                "wrong: the UID's is %02X; or the UID has 7 bytes, and block 0 no check byte", check),
            sakWords(b[5] & 0xFF), b[6] & 0xFF, b[7] & 0xFF);
    }

    /** A SAK and the card it says, checked against the image's size: "08 (1K)". */
    private String sakWords(int sak) {
        String size = sak == 0x08 ? "1K" : sak == 0x18 ? "4K" : null;
        String card = fourK() ? "4K" : "1K";
        return String.format(Locale.ROOT, "%02X (%s)", sak, size == null ? "neither a 1K nor a 4K card's"
            : size.equals(card) ? size : size + ", but the image is " + card);
    }

    /** What follows a block's bytes: its text for a data block, its value, or its kind. */
    static String about(Block block) {
        switch (block.kind) {
            case VALUE:
                return valueWords(block);
            case DATA:
                return block.text();
            default:
                return block.kind.word;
        }
    }

    /** A value block in words: "value 100, address 05" and whether the address's copies agree. */
    static String valueWords(Block block) {
        return String.format(Locale.ROOT, "value %d, address %02X%s", block.value, block.address,
            block.addressAgrees ? "" : String.format(Locale.ROOT, " (its copies disagree: %02X %02X %02X %02X)",
                block.bytes[12] & 0xFF, block.bytes[13] & 0xFF, block.bytes[14] & 0xFF, block.bytes[15] & 0xFF));
    }

    /**
     * Who may do what, grouped by who, such as "key A or B: read, decrement/transfer/restore;
     * key B: write, increment": {@code operations} and {@code allowed} side by side.
     */
    static String byWho(String[] operations, AccessConditions.Allowed[] allowed) {
        Map<AccessConditions.Allowed, List<String>> byWho = new LinkedHashMap<>();
        for (AccessConditions.Allowed who : new AccessConditions.Allowed[] {AccessConditions.Allowed.KEY_A_OR_B,
                AccessConditions.Allowed.KEY_A, AccessConditions.Allowed.KEY_B, AccessConditions.Allowed.NEVER}) {
            for (int i = 0; i < operations.length; i++) {
                if (allowed[i] == who) {
                    byWho.computeIfAbsent(who, k -> new ArrayList<>()).add(operations[i]);
                }
            }
        }
        List<String> parts = new ArrayList<>();
        for (Map.Entry<AccessConditions.Allowed, List<String>> entry : byWho.entrySet()) {
            parts.add(entry.getKey() + ": " + String.join(", ", entry.getValue()));
        }
        return String.join("; ", parts);
    }

    /** A data group's rights in words, grouped by who. */
    static String dataWords(AccessConditions.DataRights rights) {
        return byWho(new String[] {"read", "write", "increment", "decrement/transfer/restore"},
            new AccessConditions.Allowed[] {rights.read(), rights.write(), rights.increment(),
                rights.decrementTransferRestore()});
    }

    /** The trailer's rights in words, grouped by who (key A is never read, on any card, and goes unsaid). */
    static String trailerWords(AccessConditions.TrailerRights rights) {
        return byWho(new String[] {"write key A", "read access bits", "write access bits", "read key B", "write key B"},
            new AccessConditions.Allowed[] {rights.writeKeyA(), rights.readAccessBits(), rights.writeAccessBits(),
                rights.readKeyB(), rights.writeKeyB()});
    }

    /** Each group's condition and rights in words, a line each; or why they are not known. */
    static List<String> conditionLines(Sector sector) {
        List<String> lines = new ArrayList<>();
        if (sector.accessBroken) {
            lines.add("access bytes " + sector.trailer().hex(6, 10) + " disagree with their inverted copies:"
                + " a card locks such a sector for good");
            return lines;
        }
        if (sector.conditions == null) {
            lines.add("access bytes not known");
            return lines;
        }
        AccessConditions conditions = sector.conditions;
        for (int group = 0; group < AccessConditions.TRAILER_GROUP; group++) {
            lines.add(sector.blocksOf(group) + " [" + AccessConditions.bits(conditions.condition(group)) + "] "
                + dataWords(conditions.dataRights(group))
                + (sector.number == 0 && group == 0 ? " (block 0 stays read-only whatever its condition)" : ""));
        }
        lines.add("trailer [" + AccessConditions.bits(conditions.condition(AccessConditions.TRAILER_GROUP)) + "] "
            + trailerWords(conditions.trailerRights()));
        return lines;
    }

    /** The notes every report gets: the transport configuration, key B readable, conditions frozen. */
    static void noteConditions(CardReport report) {
        for (Sector sector : report.sectors) {
            AccessConditions conditions = sector.conditions;
            if (conditions == null) {
                continue;
            }
            if (conditions.condition(0) == 0 && conditions.condition(1) == 0 && conditions.condition(2) == 0
                    && conditions.condition(3) == 1) {
                sector.notes.add("transport configuration, as a card is delivered: key A opens it, key B is readable"
                    + " data");
            } else if (conditions.keyBReadable()) {
                sector.notes.add("key B is readable: it is data, and opens nothing");
            }
            if (conditions.freezesAccessBits()) {
                sector.notes.add("access bits frozen: no key can change them");
            }
        }
    }
}
