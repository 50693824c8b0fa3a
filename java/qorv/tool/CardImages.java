package qorv.tool;

import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import qorv.internal.AtomicFile;
import qorv.reader.AccessConditions;
import qorv.reader.Hex;
import qorv.reader.KeyType;
import qorv.reader.MemoryCard;
import qorv.reader.ReaderException;
import qorv.reader.SectorTrailer;

/**
 * The memory card to an image and back: every block in order, each trailer holding the sector's
 * key A, access bytes and key B as found. A complete image is raw, 1024 bytes for a 1K card and
 * 4096 for a 4K card (unless its bytes would read back as hex text). A partial one is hex text,
 * the form the simulated reader also reads: a block a line as 32 hex digits, {@code #} comments,
 * and {@code --} for every byte that could not be read, so that nothing downstream takes it for
 * a zero.
 */
final class CardImages {
    static final int BLOCK = MemoryCard.BLOCK_BYTES;
    static final int KEY = 6;
    static final int ACCESS = 6;      // access bytes 6 to 8, then the general-purpose byte
    static final int KEY_B = 10;
    static final String UNKNOWN = "--";

    private final MemoryCard card;
    private final List<byte[]> candidates;
    private final PrintStream err;
    private final boolean progress;

    CardImages(MemoryCard card, List<byte[]> candidates, PrintStream err, boolean progress) {
        this.card = card;
        this.candidates = candidates;
        this.err = err;
        this.progress = progress;
    }

    /** The access conditions of the trailer at {@code offset}, or null when its access bytes disagree with their copies. */
    static AccessConditions conditionsAt(byte[] image, int offset) {
        byte[] access = Arrays.copyOfRange(image, offset + ACCESS, offset + ACCESS + 4);
        return AccessConditions.consistent(access) ? AccessConditions.fromBytes(access) : null;
    }

    private void showProgress(String what, int sector) {
        if (progress) {
            err.printf("\r%s sector %d of %d", what, sector + 1, card.sectors());
            if (sector + 1 == card.sectors()) {
                err.println();
            }
        }
    }

    /** The first candidate that authenticates {@code sector} with {@code type}, or null. */
    private byte[] findKey(KeyType type, int sector, List<byte[]> keys) {
        for (byte[] key : keys) {
            try {
                card.authenticate(type, sector, key);
                return key;
            } catch (ReaderException e) {
                // the card refused it: the next one
            }
        }
        return null;
    }

    /** A card's bytes, each known or not. */
    static final class Image {
        final byte[] bytes;
        final boolean[] known;

        Image(int size) {
            bytes = new byte[size];
            known = new boolean[size];
        }

        int blocks() {
            return bytes.length / BLOCK;
        }

        /** Whether every byte from {@code from} up to {@code to} is known. */
        boolean knownFrom(int from, int to) {
            for (int i = from; i < to; i++) {
                if (!known[i]) {
                    return false;
                }
            }
            return true;
        }

        boolean complete() {
            return knownFrom(0, bytes.length);
        }

        void put(byte[] source, int offset) {
            System.arraycopy(source, 0, bytes, offset, source.length);
            Arrays.fill(known, offset, offset + source.length, true);
        }
    }

    /** The outcome of a dump: the image, what is missing from it (a line per sector), the keys that opened each sector. */
    static final class Dump {
        final Image image;
        final List<String> missing = new ArrayList<>();
        /** Whether some sector opened with none of the keys tried. */
        boolean keyANotFound;
        /** The lines of {@link #missing} whose sector has a block not read, not only a key not found. */
        final List<String> blocksMissing = new ArrayList<>();
        /** By sector, the key A and key B among those tried that the card took; null where none. */
        final byte[][] keyA;
        final byte[][] keyB;

        Dump(int size) {
            image = new Image(size);
            int sectors = size == 64 * BLOCK ? 16 : 40;
            keyA = new byte[sectors][];
            keyB = new byte[sectors][];
        }
    }

    Dump dump() {
        Dump dump = new Dump(card.blocks() * BLOCK);
        for (int sector = 0; sector < card.sectors(); sector++) {
            showProgress("reading", sector);
            byte[] keyA = findKey(KeyType.A, sector, candidates);
            byte[] keyB = findKey(KeyType.B, sector, candidates);
            dump.keyA[sector] = keyA;
            dump.keyB[sector] = keyB;
            int first = MemoryCard.firstBlock(sector);
            int trailer = MemoryCard.trailerOf(sector);
            boolean[] read = new boolean[MemoryCard.blocksIn(sector)];
            readWith(KeyType.A, sector, keyA, read, dump.image);
            readWith(KeyType.B, sector, keyB, read, dump.image);
            int offset = trailer * BLOCK;
            // Key A never reads back: it is known only when found.
            Arrays.fill(dump.image.known, offset, offset + KEY, false);
            if (keyA != null) {
                dump.image.put(keyA, offset);
            }
            boolean trailerRead = read[read.length - 1];
            AccessConditions conditions = trailerRead ? conditionsAt(dump.image.bytes, offset) : null;
            boolean keyBShown = conditions != null && conditions.keyBReadable();
            if (!keyBShown) {
                Arrays.fill(dump.image.known, offset + KEY_B, offset + BLOCK, false);
                if (keyB != null) {
                    dump.image.put(keyB, offset + KEY_B);
                }
            }
            List<String> gaps = new ArrayList<>();
            if (keyA == null) {
                gaps.add("no key A among the " + candidates.size() + " tried");
                dump.keyANotFound = true;
            }
            if (keyB == null && !keyBShown) {
                gaps.add("key B neither found nor readable");
            }
            List<Integer> unread = new ArrayList<>();
            for (int i = 0; i < read.length; i++) {
                if (!read[i]) {
                    unread.add(first + i);
                }
            }
            if (!unread.isEmpty()) {
                gaps.add("blocks " + unread + " not read");
            }
            if (!gaps.isEmpty()) {
                String line = "sector " + sector + ": " + String.join("; ", gaps);
                dump.missing.add(line);
                if (!unread.isEmpty()) {
                    dump.blocksMissing.add(line);
                }
            }
        }
        return dump;
    }

    /** Reads the sector's blocks not yet read, authenticated with {@code key}. */
    private void readWith(KeyType type, int sector, byte[] key, boolean[] read, Image image) {
        if (key == null) {
            return;
        }
        int first = MemoryCard.firstBlock(sector);
        boolean authenticated = false;
        for (int i = 0; i < read.length; i++) {
            if (read[i]) {
                continue;
            }
            try {
                if (!authenticated) {
                    card.authenticate(type, sector, key);
                    authenticated = true;
                }
                image.put(card.readBlock(first + i), (first + i) * BLOCK);
                read[i] = true;
            } catch (ReaderException e) {
                authenticated = false;  // a refusal ends the card's session
            }
        }
    }

    /**
     * A dump as hex text: a comment saying whether it is partial, then each sector's blocks after
     * a comment naming the sector and what is missing from it, a block a line, {@code --} for
     * each unknown byte.
     */
    static String hexText(Dump dump) {
        Image image = dump.image;
        StringBuilder text = new StringBuilder(image.complete() ? "# javaTQ640 dump\n"
            : "# javaTQ640 dump, partial: -- marks each byte that could not be read\n");
        int sectors = image.blocks() == 64 ? 16 : 40;
        for (int sector = 0; sector < sectors; sector++) {
            String gaps = null;
            for (String line : dump.missing) {
                if (line.startsWith("sector " + sector + ":")) {
                    gaps = line;
                }
            }
            text.append("# ").append(gaps != null ? gaps : "sector " + sector).append('\n');
            for (int block = MemoryCard.firstBlock(sector); block <= MemoryCard.trailerOf(sector); block++) {
                String digits = Hex.format(Arrays.copyOfRange(image.bytes, block * BLOCK, (block + 1) * BLOCK));
                for (int i = 0; i < BLOCK; i++) {
                    text.append(image.known[block * BLOCK + i] ? digits.substring(2 * i, 2 * i + 2) : UNKNOWN);
                }
                text.append('\n');
            }
        }
        return text.toString();
    }

    /** Why a file is not an image, said in a line. */
    static final class NotAnImage extends Exception {
        private static final long serialVersionUID = 1L;

        NotAnImage(String message) {
            super(message);
        }
    }

    private static boolean isText(byte[] content) {
        for (byte b : content) {
            boolean text = b >= 0x20 && b < 0x7F || b == '\n' || b == '\r' || b == '\t';
            if (!text) {
                return false;
            }
        }
        return true;
    }

    private static String[] lines(byte[] content) {
        return new String(content, StandardCharsets.US_ASCII).split("\n", -1);
    }

    /** The line as hex text reads it: spaces, tabs and carriage returns left out. */
    private static String significant(String line) {
        return line.replaceAll("[ \t\r]", "");
    }

    /**
     * Whether every line of {@code content} is one hex text holds: a block (16 bytes, each two
     * hex digits or {@code --}, spaces between them allowed), blank, or a comment. A file of a raw
     * image's size that reads so is hex text with blocks missing, 64 lines of 32 digits being
     * 2048 bytes already; the simulated reader reads it so too.
     */
    static boolean readsAsHexText(byte[] content) {
        if (!isText(content)) {
            return false;
        }
        for (String line : lines(content)) {
            String text = significant(line);
            if (!text.isEmpty() && !text.startsWith("#") && !text.matches("([0-9A-Fa-f]{2}|--){" + BLOCK + "}")) {
                return false;
            }
        }
        return true;
    }

    /**
     * An image file's content: raw when it holds exactly a card's bytes, 1024 or 4096, unless
     * every line of it reads as hex text; otherwise hex text, a block a line as 32 hex digits
     * (spaces between them allowed) or {@code --} for a byte not known, blank lines and lines
     * starting with {@code #} left out.
     */
    static Image parse(byte[] content) throws NotAnImage {
        if ((content.length == 64 * BLOCK || content.length == 256 * BLOCK) && !readsAsHexText(content)) {
            Image image = new Image(content.length);
            image.put(content, 0);
            return image;
        }
        if (!isText(content)) {
            throw new NotAnImage("holds " + content.length + " bytes; a card's image has 1024 (1K) or 4096 (4K),"
                + " or is hex text");
        }
        String[] lines = lines(content);
        List<byte[]> blocks = new ArrayList<>();
        List<boolean[]> known = new ArrayList<>();
        for (int number = 1; number <= lines.length; number++) {
            String line = significant(lines[number - 1]);
            if (line.isEmpty() || line.startsWith("#")) {
                continue;
            }
            if (line.length() != 2 * BLOCK) {
                throw new NotAnImage("line " + number + " has " + line.length() + " characters; a block is "
                    + 2 * BLOCK + " hex digits (-- for a byte not known)");
            }
            byte[] block = new byte[BLOCK];
            boolean[] blockKnown = new boolean[BLOCK];
            for (int i = 0; i < BLOCK; i++) {
                String pair = line.substring(2 * i, 2 * i + 2);
                if (pair.equals(UNKNOWN)) {
                    continue;
                }
                if (!pair.matches("[0-9A-Fa-f]{2}")) {
                    throw new NotAnImage("line " + number + ": '" + pair + "' is neither a hex byte nor --");
                }
                block[i] = Hex.parse(pair)[0];
                blockKnown[i] = true;
            }
            blocks.add(block);
            known.add(blockKnown);
        }
        if (blocks.size() != 64 && blocks.size() != 256) {
            throw new NotAnImage("holds " + blocks.size() + " blocks of hex text; a card has 64 (1K) or 256 (4K)");
        }
        Image image = new Image(blocks.size() * BLOCK);
        for (int block = 0; block < blocks.size(); block++) {
            System.arraycopy(blocks.get(block), 0, image.bytes, block * BLOCK, BLOCK);
            System.arraycopy(known.get(block), 0, image.known, block * BLOCK, BLOCK);
        }
        return image;
    }

    /** The sectors whose trailer in {@code image} has inconsistent access bytes. */
    static List<Integer> brokenTrailers(byte[] image, int sectors) {
        List<Integer> broken = new ArrayList<>();
        for (int sector = 0; sector < sectors; sector++) {
            if (conditionsAt(image, MemoryCard.trailerOf(sector) * BLOCK) == null) {
                broken.add(sector);
            }
        }
        return broken;
    }

    /** The sectors whose trailer in {@code image} lets no key write its access bytes again. */
    static List<Integer> freezingTrailers(byte[] image, int sectors) {
        List<Integer> freezing = new ArrayList<>();
        for (int sector = 0; sector < sectors; sector++) {
            AccessConditions conditions = conditionsAt(image, MemoryCard.trailerOf(sector) * BLOCK);
            if (conditions != null && conditions.freezesAccessBits()) {
                freezing.add(sector);
            }
        }
        return freezing;
    }

    /** The sectors whose trailer in {@code image} holds a byte not known. */
    static List<Integer> unknownTrailers(Image image, int sectors) {
        List<Integer> unknown = new ArrayList<>();
        for (int sector = 0; sector < sectors; sector++) {
            int offset = MemoryCard.trailerOf(sector) * BLOCK;
            if (!image.knownFrom(offset, offset + BLOCK)) {
                unknown.add(sector);
            }
        }
        return unknown;
    }

    /**
     * Writes the image's data blocks back, and its trailers with {@code withTrailers} (one that
     * freezes its sector's access bytes only with {@code allowFreeze}); a block with a byte not
     * known is never written, but listed.
     */
    List<String> restore(Image image, boolean withTrailers, boolean allowFreeze) {
        List<String> missing = new ArrayList<>();
        for (int sector = 0; sector < card.sectors(); sector++) {
            showProgress("writing", sector);
            int trailer = MemoryCard.trailerOf(sector);
            List<byte[]> keys = new ArrayList<>();
            for (int offset : new int[] {trailer * BLOCK, trailer * BLOCK + KEY_B}) {
                if (image.knownFrom(offset, offset + KEY)) {
                    keys.add(Arrays.copyOfRange(image.bytes, offset, offset + KEY));
                }
            }
            keys.addAll(candidates);
            List<Integer> unknown = new ArrayList<>();
            List<Integer> unwritten = new ArrayList<>();
            for (int block = MemoryCard.firstBlock(sector); block <= trailer; block++) {
                boolean wanted = block != 0 && (block != trailer || withTrailers);  // block 0 is read-only
                if (!wanted) {
                    continue;
                }
                if (!image.knownFrom(block * BLOCK, (block + 1) * BLOCK)) {
                    unknown.add(block);
                } else if (!write(sector, block, Arrays.copyOfRange(image.bytes, block * BLOCK, (block + 1) * BLOCK), keys,
                        allowFreeze)) {
                    unwritten.add(block);
                }
            }
            List<String> gaps = new ArrayList<>();
            if (!unknown.isEmpty()) {
                gaps.add("blocks " + unknown + " not known in the image (--), skipped");
            }
            if (!unwritten.isEmpty()) {
                gaps.add("blocks " + unwritten + " not written");
            }
            if (!gaps.isEmpty()) {
                missing.add("sector " + sector + ": " + String.join("; ", gaps));
            }
        }
        return missing;
    }

    /**
     * Writes one block with the first key and key type that may; false when none may. A trailer
     * goes through the card's guard: one that would freeze its sector is written only with
     * {@code allowFreeze}.
     */
    private boolean write(int sector, int block, byte[] data, List<byte[]> keys, boolean allowFreeze) {
        for (KeyType type : KeyType.values()) {
            for (byte[] key : keys) {
                try {
                    card.authenticate(type, sector, key);
                    if (allowFreeze && block == MemoryCard.trailerOf(sector)) {
                        card.writeTrailerAllowingFreeze(sector, SectorTrailer.fromBytes(data));
                    } else {
                        card.writeBlock(block, data);
                    }
                    return true;
                } catch (ReaderException e) {
                    // a wrong key, or a key the access bits do not let write: the next one
                }
            }
        }
        return false;
    }

    /**
     * Whether a dump is written raw: when complete, unless its bytes read as hex text, every line
     * of them, as they would be read back.
     */
    static boolean writtenRaw(Dump dump) {
        return dump.image.complete() && !readsAsHexText(dump.image.bytes);
    }

    /** Writes a dump: raw when it may be, otherwise as hex text that keeps what is unknown. */
    static void save(Path file, Dump dump) throws IOException {
        AtomicFile.write(file, writtenRaw(dump) ? dump.image.bytes
            : hexText(dump).getBytes(StandardCharsets.US_ASCII));
    }
}
