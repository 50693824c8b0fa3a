package qorv.tool;

import java.io.IOException;
import java.io.PrintStream;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import qorv.AtomicFile;
import qorv.reader.KeyType;
import qorv.reader.MemoryCard;
import qorv.reader.ReaderException;

/**
 * The memory card to a raw image and back: every block in order, 1024 bytes for a 1K card,
 * 4096 for a 4K card, each trailer holding the sector's key A, access bytes and key B as found.
 */
final class CardImages {
    static final int BLOCK = MemoryCard.BLOCK_BYTES;
    static final int KEY = 6;
    static final int ACCESS = 6;      // access bytes 6 to 8, then the general-purpose byte
    static final int KEY_B = 10;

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

    /**
     * The access condition (C1 C2 C3 as a number) of access group {@code group} of a trailer,
     * or -1 when its access bytes contradict their inverted copies.
     */
    static int accessCondition(byte[] trailer, int offset, int group) {
        int b6 = trailer[offset + ACCESS] & 0xFF;
        int b7 = trailer[offset + ACCESS + 1] & 0xFF;
        int b8 = trailer[offset + ACCESS + 2] & 0xFF;
        boolean consistent = (b7 >> 4) == (~b6 & 0xF) && (b8 & 0xF) == (~b6 >> 4 & 0xF) && (b8 >> 4) == (~b7 & 0xF);
        if (!consistent) {
            return -1;
        }
        return (b7 >> (4 + group) & 1) << 2 | (b8 >> group & 1) << 1 | (b8 >> (4 + group) & 1);
    }

    /** Key B is data anyone authenticated may read when the trailer's condition is 000, 001 or 010. */
    static boolean keyBReadable(int trailerCondition) {
        return trailerCondition >= 0 && trailerCondition <= 2;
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

    /** The outcome of a dump: the image, and what is missing from it, a line per sector. */
    static final class Dump {
        final byte[] image;
        final List<String> missing = new ArrayList<>();

        Dump(int size) {
            image = new byte[size];
        }
    }

    Dump dump() {
        Dump dump = new Dump(card.blocks() * BLOCK);
        for (int sector = 0; sector < card.sectors(); sector++) {
            showProgress("reading", sector);
            byte[] keyA = findKey(KeyType.A, sector, candidates);
            byte[] keyB = findKey(KeyType.B, sector, candidates);
            int first = MemoryCard.firstBlock(sector);
            int trailer = MemoryCard.trailerOf(sector);
            boolean[] read = new boolean[MemoryCard.blocksIn(sector)];
            readWith(KeyType.A, sector, keyA, read, dump.image);
            readWith(KeyType.B, sector, keyB, read, dump.image);
            int offset = trailer * BLOCK;
            if (keyA != null) {
                System.arraycopy(keyA, 0, dump.image, offset, KEY);  // key A never reads back
            }
            boolean trailerRead = read[read.length - 1];
            boolean keyBShown = trailerRead && keyBReadable(accessCondition(dump.image, offset, 3));
            if (keyB != null && !keyBShown) {
                System.arraycopy(keyB, 0, dump.image, offset + KEY_B, KEY);
            }
            List<String> gaps = new ArrayList<>();
            if (keyA == null) {
                gaps.add("no key A among the " + candidates.size() + " tried");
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
                dump.missing.add("sector " + sector + ": " + String.join("; ", gaps));
            }
        }
        return dump;
    }

    /** Reads the sector's blocks not yet read, authenticated with {@code key}. */
    private void readWith(KeyType type, int sector, byte[] key, boolean[] read, byte[] image) {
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
                System.arraycopy(card.readBlock(first + i), 0, image, (first + i) * BLOCK, BLOCK);
                read[i] = true;
            } catch (ReaderException e) {
                authenticated = false;  // a refusal ends the card's session
            }
        }
    }

    /** The sectors whose trailer in {@code image} has inconsistent access bytes. */
    static List<Integer> brokenTrailers(byte[] image, int sectors) {
        List<Integer> broken = new ArrayList<>();
        for (int sector = 0; sector < sectors; sector++) {
            if (accessCondition(image, MemoryCard.trailerOf(sector) * BLOCK, 3) < 0) {
                broken.add(sector);
            }
        }
        return broken;
    }

    /** Writes the image's data blocks back, and its trailers with {@code withTrailers}. */
    List<String> restore(byte[] image, boolean withTrailers) {
        List<String> missing = new ArrayList<>();
        for (int sector = 0; sector < card.sectors(); sector++) {
            showProgress("writing", sector);
            int trailer = MemoryCard.trailerOf(sector);
            List<byte[]> keys = new ArrayList<>();
            keys.add(Arrays.copyOfRange(image, trailer * BLOCK, trailer * BLOCK + KEY));
            keys.add(Arrays.copyOfRange(image, trailer * BLOCK + KEY_B, trailer * BLOCK + KEY_B + KEY));
            keys.addAll(candidates);
            List<Integer> unwritten = new ArrayList<>();
            for (int block = MemoryCard.firstBlock(sector); block <= trailer; block++) {
                boolean wanted = block != 0 && (block != trailer || withTrailers);  // block 0 is read-only
                if (wanted && !write(sector, block, Arrays.copyOfRange(image, block * BLOCK, (block + 1) * BLOCK), keys)) {
                    unwritten.add(block);
                }
            }
            if (!unwritten.isEmpty()) {
                missing.add("sector " + sector + ": blocks " + unwritten + " not written");
            }
        }
        return missing;
    }

    /** Writes one block with the first key and key type that may; false when none may. */
    private boolean write(int sector, int block, byte[] data, List<byte[]> keys) {
        for (KeyType type : KeyType.values()) {
            for (byte[] key : keys) {
                try {
                    card.authenticate(type, sector, key);
                    card.writeBlock(block, data);
                    return true;
                } catch (ReaderException e) {
                    // a wrong key, or a key the access bits do not let write: the next one
                }
            }
        }
        return false;
    }

    static void save(Path file, byte[] image) throws IOException {
        AtomicFile.write(file, image);
    }
}
