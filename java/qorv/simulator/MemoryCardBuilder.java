package qorv.simulator;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import qorv.SimulatorControl;
import qorv.internal.BoundedFiles;
import qorv.reader.AccessConditions;
import qorv.reader.Hex;
import qorv.reader.Key;
import qorv.reader.MemoryCard;
import qorv.reader.SectorTrailer;
import qorv.reader.ValueBlock;

/**
 * A memory card to make, as a test sets it up: a fresh card of either size with its UID, or a
 * card image (raw or hex text, the forms the simulated reader and the tool's {@code dump} use),
 * then blocks, value blocks and sector trailers (keys and access bytes, or a
 * {@link SectorTrailer}), or every block of an image but block 0 ({@link #content}), written
 * over it.
 * {@link SimulatedReader#insert(MemoryCardBuilder)} makes the card; the builder may make more.
 *
 * <pre>{@code
 * SimulatedMemoryCard purse = reader.insert(MemoryCardBuilder.oneK("04A1B2C3")
 *     .keys(1, keyA, keyB)
 *     .value(4, 1000));
 * }</pre>
 *
 * <p>A fresh card is as delivered: both keys of every sector {@code FF FF FF FF FF FF}, access
 * bytes {@code FF 07 80 69}, every data block zero; block 0 holds the UID, its check byte, the
 * SAK and the ATQA, and cannot be written.
 */
public final class MemoryCardBuilder {
    /** The longest image file taken: a 4K card's hex text with generous comments. */
    static final int MOST_IMAGE_BYTES = 1 << 20;

    private final int kilobytes;  // 1 or 4; 0 for an image
    private final byte[] uid;
    private final byte[] image;
    private final String source;  // the image's file, for messages; null for content given
    private final List<Patch> patches = new ArrayList<>();
    private int contentBlocks;  // the blocks of the image content() last took; 0 for none

    /** Bytes written into a block of the card made, over what it holds. */
    private static final class Patch {
        final int block;
        final int offset;
        final byte[] bytes;

        Patch(int block, int offset, byte[] bytes) {
            this.block = block;
            this.offset = offset;
            this.bytes = bytes.clone();
        }
    }

    private MemoryCardBuilder(int kilobytes, byte[] uid, byte[] image, String source) {
        this.kilobytes = kilobytes;
        this.uid = uid;
        this.image = image;
        this.source = source;
    }

    /**
     * A fresh 1K card: 16 sectors of 4 blocks.
     *
     * @param uid the UID's 4 bytes in hex, byte 0 first, such as "04A1B2C3"
     * @return the builder
     * @throws NullPointerException if {@code uid} is null
     * @throws IllegalArgumentException unless it is 4 bytes in hex, the first not 88 (the cascade tag)
     */
    public static MemoryCardBuilder oneK(String uid) {
        return new MemoryCardBuilder(1, uid(Hex.parse(uid)), null, null);
    }

    /**
     * A fresh 1K card.
     *
     * @param uid the UID's 4 bytes, byte 0 first
     * @return the builder
     * @throws NullPointerException if {@code uid} is null
     * @throws IllegalArgumentException unless it has 4 bytes, the first not 0x88
     */
    public static MemoryCardBuilder oneK(byte[] uid) {
        return new MemoryCardBuilder(1, uid(uid), null, null);
    }

    /**
     * A fresh 4K card: 32 sectors of 4 blocks, then 8 of 16 (blocks 128 to 255).
     *
     * @param uid the UID's 4 bytes in hex, byte 0 first
     * @return the builder
     * @throws NullPointerException if {@code uid} is null
     * @throws IllegalArgumentException unless it is 4 bytes in hex, the first not 88
     */
    public static MemoryCardBuilder fourK(String uid) {
        return new MemoryCardBuilder(4, uid(Hex.parse(uid)), null, null);
    }

    /**
     * A fresh 4K card.
     *
     * @param uid the UID's 4 bytes, byte 0 first
     * @return the builder
     * @throws NullPointerException if {@code uid} is null
     * @throws IllegalArgumentException unless it has 4 bytes, the first not 0x88
     */
    public static MemoryCardBuilder fourK(byte[] uid) {
        return new MemoryCardBuilder(4, uid(uid), null, null);
    }

    /**
     * The card an image file holds: raw (1024 or 4096 bytes) or hex text, read now.
     *
     * @param file the image file
     * @return the builder
     * @throws NullPointerException if {@code file} is null
     * @throws IOException if the file cannot be read
     * @throws IllegalArgumentException if it is longer than 1 MB (no card image is); whether it
     *     is a card image is said when the card is made
     * @throws IOException also for a FIFO, socket or device of another user's, which is not
     *     opened, since it could keep the test waiting for ever
     */
    public static MemoryCardBuilder fromImage(Path file) throws IOException {
        if (file == null) {
            throw new NullPointerException("file is null");
        }
        byte[] content;
        try {
            content = BoundedFiles.read(file, MOST_IMAGE_BYTES);
        } catch (BoundedFiles.TooLarge e) {
            throw new IllegalArgumentException("the card image " + file + " has " + (e.size >= 0 ? e.size : "more than "
                + MOST_IMAGE_BYTES) + " bytes; no card image has more than " + MOST_IMAGE_BYTES);
        }
        return new MemoryCardBuilder(0, null, content, file.toString());
    }

    /**
     * The card an image file's content holds: raw (1024 or 4096 bytes) or hex text.
     *
     * @param content the image file's bytes
     * @return the builder
     * @throws NullPointerException if {@code content} is null
     * @throws IllegalArgumentException if it is longer than 1 MB; whether it is a card image is
     *     said when the card is made
     */
    public static MemoryCardBuilder fromImage(byte[] content) {
        if (content == null) {
            throw new NullPointerException("content is null");
        }
        if (content.length > MOST_IMAGE_BYTES) {
            throw new IllegalArgumentException("the card image has " + content.length + " bytes; no card image has"
                + " more than " + MOST_IMAGE_BYTES);
        }
        return new MemoryCardBuilder(0, null, content.clone(), null);
    }

    private static byte[] uid(byte[] uid) {
        if (uid == null) {
            throw new NullPointerException("uid is null");
        }
        if (uid.length != 4) {
            throw new IllegalArgumentException("a UID here has 4 bytes, not " + uid.length);
        }
        if ((uid[0] & 0xFF) == 0x88) {
            throw new IllegalArgumentException("a UID does not begin with 88, the cascade tag of longer UIDs");
        }
        return uid.clone();
    }

    private int highestBlock() {
        return kilobytes == 1 ? 63 : 255;
    }

    private int highestSector() {
        return kilobytes == 1 ? 15 : 39;
    }

    private void checkSector(int sector) {
        if (sector < 0 || sector > highestSector()) {
            throw new IllegalArgumentException("sector is 0 to " + highestSector() + ", not " + sector);
        }
    }

    private static byte[] sixteen(byte[] bytes, String what) {
        if (bytes == null) {
            throw new NullPointerException(what + " is null");
        }
        if (bytes.length != MemoryCard.BLOCK_BYTES) {
            throw new IllegalArgumentException(what + " has 16 bytes, not " + bytes.length);
        }
        return bytes;
    }

    /**
     * Writes a data block.
     *
     * @param block the block: not block 0 (the UID's) nor a sector trailer ({@link #trailer})
     * @param bytes its 16 bytes
     * @return this builder
     * @throws NullPointerException if {@code bytes} is null
     * @throws IllegalArgumentException if the card has no such data block, or it has not 16 bytes
     */
    public MemoryCardBuilder block(int block, byte[] bytes) {
        checkDataBlock(block);
        patches.add(new Patch(block, 0, sixteen(bytes, "bytes")));
        return this;
    }

    /**
     * Makes a block a value block holding {@code value}, its address the block's number, as
     * {@code qo_initval} writes it.
     *
     * @param block the block: not block 0 nor a sector trailer
     * @param value the value
     * @return this builder
     * @throws IllegalArgumentException if the card has no such data block
     */
    public MemoryCardBuilder value(int block, int value) {
        checkDataBlock(block);
        patches.add(new Patch(block, 0, ValueBlock.of(value, block).bytes()));
        return this;
    }

    private void checkDataBlock(int block) {
        if (block < 1 || block > highestBlock()) {
            throw new IllegalArgumentException("block is 1 to " + highestBlock() + ", not " + block
                + (block == 0 ? " (block 0 holds the UID: give it to oneK or fourK)" : ""));
        }
        if (MemoryCard.trailerOf(MemoryCard.sectorOf(block)) == block) {
            throw new IllegalArgumentException("block " + block + " is sector " + MemoryCard.sectorOf(block)
                + "'s trailer: set it with trailer, keys or accessBytes");
        }
    }

    /**
     * Writes a sector trailer whole.
     *
     * @param sector the sector
     * @param bytes key A (bytes 0 to 5), the access bytes and general-purpose byte (6 to 9), key B
     *     (10 to 15)
     * @return this builder
     * @throws NullPointerException if {@code bytes} is null
     * @throws IllegalArgumentException if the card has no such sector, the trailer has not 16
     *     bytes, or its access bytes disagree with their inverted copies (a card would lock the
     *     sector for good; {@link SimulatedMemoryCard#writeBlock} writes such a trailer for a test
     *     that wants a sector locked)
     */
    public MemoryCardBuilder trailer(int sector, byte[] bytes) {
        checkSector(sector);
        sixteen(bytes, "bytes");
        checkAccessBytes(bytes, 6);
        patches.add(new Patch(MemoryCard.trailerOf(sector), 0, bytes));
        return this;
    }

    /**
     * Writes a sector trailer from its parts.
     *
     * @param sector the sector
     * @param keyA key A
     * @param accessBytes the three access bytes and the general-purpose byte, such as
     *     {@code FF 07 80 69}
     * @param keyB key B
     * @return this builder
     * @throws NullPointerException if an argument is null
     * @throws IllegalArgumentException if the card has no such sector, or the access bytes are
     *     not 4 bytes that agree with their inverted copies
     */
    public MemoryCardBuilder trailer(int sector, Key keyA, byte[] accessBytes, Key keyB) {
        checkSector(sector);
        byte[] bytes = new byte[MemoryCard.BLOCK_BYTES];
        System.arraycopy(notNull(keyA, "keyA").bytes(), 0, bytes, 0, Key.BYTES);
        System.arraycopy(access(accessBytes), 0, bytes, 6, 4);
        System.arraycopy(notNull(keyB, "keyB").bytes(), 0, bytes, 10, Key.BYTES);
        patches.add(new Patch(MemoryCard.trailerOf(sector), 0, bytes));
        return this;
    }

    /**
     * Writes a sector trailer: its keys, access conditions and general-purpose byte.
     *
     * @param sector the sector
     * @param trailer the trailer, such as {@link SectorTrailer#TRANSPORT}
     * @return this builder
     * @throws NullPointerException if {@code trailer} is null
     * @throws IllegalArgumentException if the card has no such sector
     */
    public MemoryCardBuilder trailer(int sector, SectorTrailer trailer) {
        checkSector(sector);
        patches.add(new Patch(MemoryCard.trailerOf(sector), 0, notNull(trailer, "trailer").bytes()));
        return this;
    }

    /**
     * Sets a sector's keys, keeping its access bytes.
     *
     * @param sector the sector
     * @param keyA key A
     * @param keyB key B
     * @return this builder
     * @throws NullPointerException if a key is null
     * @throws IllegalArgumentException if the card has no such sector
     */
    public MemoryCardBuilder keys(int sector, Key keyA, Key keyB) {
        checkSector(sector);
        patches.add(new Patch(MemoryCard.trailerOf(sector), 0, notNull(keyA, "keyA").bytes()));
        patches.add(new Patch(MemoryCard.trailerOf(sector), 10, notNull(keyB, "keyB").bytes()));
        return this;
    }

    /**
     * Sets a sector's access bytes and general-purpose byte, keeping its keys.
     *
     * @param sector the sector
     * @param accessBytes the three access bytes and the general-purpose byte
     * @return this builder
     * @throws NullPointerException if {@code accessBytes} is null
     * @throws IllegalArgumentException if the card has no such sector, or the access bytes are
     *     not 4 bytes that agree with their inverted copies
     */
    public MemoryCardBuilder accessBytes(int sector, byte[] accessBytes) {
        checkSector(sector);
        patches.add(new Patch(MemoryCard.trailerOf(sector), 6, access(accessBytes)));
        return this;
    }

    /**
     * Writes a card image's blocks over the card, every one but block 0: its data blocks and
     * trailers as the image holds them, the UID, SAK and ATQA staying this card's, as a restore
     * leaves block 0. So a card laid out in code (a tag from {@code qorv.ndef.NdefCardImage},
     * say) goes onto a card of the test's own UID:
     *
     * <pre>{@code
     * MemoryCardBuilder.oneK("04A1B2C3").content(NdefCardImage.oneK(keyB, message))
     * }</pre>
     *
     * @param image the image, raw: 1024 bytes for a 1K card, 4096 for a 4K card
     * @return this builder
     * @throws NullPointerException if {@code image} is null
     * @throws IllegalArgumentException if it is not of this card's size, or the access bytes of
     *     one of its trailers disagree with their inverted copies (a card would lock the sector
     *     for good)
     */
    public MemoryCardBuilder content(byte[] image) {
        notNull(image, "image");
        if (image.length != 1024 && image.length != 4096) {
            throw new IllegalArgumentException("a raw card image has 1024 bytes (1K) or 4096 (4K), not " + image.length);
        }
        int blocks = image.length / MemoryCard.BLOCK_BYTES;
        if (kilobytes != 0 && blocks != highestBlock() + 1) {
            throw new IllegalArgumentException("the image is of a " + size(blocks) + " card, and this is a "
                + size(highestBlock() + 1) + " card");
        }
        for (int sector = 0; sector <= MemoryCard.sectorOf(blocks - 1); sector++) {
            try {
                checkAccessBytes(image, MemoryCard.trailerOf(sector) * MemoryCard.BLOCK_BYTES + 6);
            } catch (IllegalArgumentException e) {
                throw new IllegalArgumentException("sector " + sector + "'s trailer in the image: " + e.getMessage(), e);
            }
        }
        for (int block = 1; block < blocks; block++) {
            int from = block * MemoryCard.BLOCK_BYTES;
            patches.add(new Patch(block, 0, Arrays.copyOfRange(image, from, from + MemoryCard.BLOCK_BYTES)));
        }
        contentBlocks = blocks;
        return this;
    }

    private static String size(int blocks) {
        return blocks == 64 ? "1K" : "4K";
    }

    private static <T> T notNull(T value, String name) {
        if (value == null) {
            throw new NullPointerException(name + " is null");
        }
        return value;
    }

    private static byte[] access(byte[] accessBytes) {
        notNull(accessBytes, "accessBytes");
        if (accessBytes.length != 4) {
            throw new IllegalArgumentException("accessBytes has 4 bytes (three access bytes, then the general-purpose"
                + " byte), not " + accessBytes.length);
        }
        checkAccessBytes(accessBytes, 0);
        return accessBytes;
    }

    /** Refuses access bytes that disagree with their inverted copies, as a card would lock the sector. */
    private static void checkAccessBytes(byte[] bytes, int at) {
        byte[] access = Arrays.copyOfRange(bytes, at, at + 3);
        if (!AccessConditions.consistent(access)) {
            throw new IllegalArgumentException("the access bytes " + Hex.format(access) + " disagree with their"
                + " inverted copies: a card would lock the sector for good");
        }
    }

    /**
     * How many blocks an image's card has, as the simulated reader reads it: a file of 1024 or
     * 4096 bytes is raw; hex text has a block a line, blank lines and # comments aside.
     */
    private int imageBlocks() {
        if (image.length == 1024 || image.length == 4096) {
            return image.length / MemoryCard.BLOCK_BYTES;
        }
        int blocks = 0;
        for (String line : new String(image, StandardCharsets.ISO_8859_1).split("\n")) {
            String text = line.trim();
            if (!text.isEmpty() && !text.startsWith("#")) {
                blocks++;
            }
        }
        return blocks;
    }

    /** Makes the card on the attached reader's port, out of the field: its identifier. */
    int make(int port) {
        if (image != null) {
            int blocks = imageBlocks();
            if (contentBlocks != 0 && (blocks == 64 || blocks == 256) && contentBlocks != blocks) {
                throw new IllegalArgumentException("the content given is of a " + size(contentBlocks) + " card, and the"
                    + " image" + (source == null ? "" : " " + source) + " of a " + size(blocks) + " card");
            }
            for (Patch patch : patches) {
                if (blocks == 64 && patch.block >= blocks) {
                    throw new IllegalArgumentException("block " + patch.block + " is beyond the card's: the image"
                        + (source == null ? "" : " " + source) + " is of a 1K card, blocks 0 to 63");
                }
            }
        }
        int id;
        if (image != null) {
            byte[] error = new byte[256];
            id = SimulatorControl.addMemoryCardImage(port, image, error);
            if (id == SimulatorControl.NOT_AN_IMAGE) {
                int end = 0;
                while (end < error.length && error[end] != 0) {
                    end++;
                }
                throw new IllegalArgumentException("the card image" + (source == null ? "" : " " + source)
                    + " is refused: " + new String(error, 0, end, StandardCharsets.US_ASCII));
            }
        } else {
            id = SimulatorControl.addMemoryCard(port, kilobytes, uid);
        }
        Statuses.check(id, "making the memory card");
        byte[] block = new byte[MemoryCard.BLOCK_BYTES];
        for (Patch patch : patches) {
            if (patch.bytes.length < MemoryCard.BLOCK_BYTES) {  // a part of the block: the rest kept
                Statuses.check(SimulatorControl.readBlock(port, id, patch.block, block), "reading block " + patch.block);
            }
            System.arraycopy(patch.bytes, 0, block, patch.offset, patch.bytes.length);
            Statuses.check(SimulatorControl.writeBlock(port, id, patch.block, block), "writing block " + patch.block);
        }
        return id;
    }
}
