package qorv.simulator;

import java.io.IOException;
import java.nio.file.Path;
import java.util.Arrays;
import qorv.SimulatorControl;
import qorv.internal.AtomicFile;
import qorv.reader.Hex;
import qorv.reader.Key;
import qorv.reader.MemoryCard;
import qorv.reader.ValueBlock;

/**
 * A memory card a {@link SimulatedReader} knows of, looked at and set directly, as a test
 * checks what a program left on it: its blocks, values, keys and access bytes read with no key
 * and no state of the card's changed, and the card saved as an image.
 */
public final class SimulatedMemoryCard extends SimulatedCard {
    private final int blocks;
    private final byte[] uid;

    SimulatedMemoryCard(SimulatedReader reader, int id) {
        super(reader, id);
        this.blocks = Statuses.check(SimulatorControl.cardImage(reader.port(), id, SimulatorControl.RAW, null),
            "measuring the card") / MemoryCard.BLOCK_BYTES;
        this.uid = Arrays.copyOf(block(0), 4);
    }

    @Override
    String kind() {
        return "memory card " + uidHex();
    }

    /**
     * The UID's four bytes, byte 0 first.
     *
     * @return the UID
     */
    public byte[] uid() {
        return uid.clone();
    }

    /**
     * The UID in hex, byte 0 first, as {@link MemoryCard#uidHex()} gives it.
     *
     * @return eight upper-case hex digits
     */
    public String uidHex() {
        return Hex.format(uid);
    }

    /**
     * How many blocks the card has.
     *
     * @return 64 (1K) or 256 (4K)
     */
    public int blocks() {
        return blocks;
    }

    /**
     * How many sectors the card has.
     *
     * @return 16 (1K) or 40 (4K)
     */
    public int sectors() {
        return MemoryCard.sectorOf(blocks - 1) + 1;
    }

    private void checkBlock(int block) {
        if (block < 0 || block >= blocks) {
            throw new IllegalArgumentException("block is 0 to " + (blocks - 1) + ", not " + block);
        }
    }

    private void checkSector(int sector) {
        if (sector < 0 || sector >= sectors()) {
            throw new IllegalArgumentException("sector is 0 to " + (sectors() - 1) + ", not " + sector);
        }
    }

    /**
     * A block as the card holds it, trailers whole (key A included), read with no key.
     *
     * @param block the block
     * @return its 16 bytes
     * @throws IllegalArgumentException if the card has no such block
     * @throws IllegalStateException if the reader is closed
     */
    public byte[] block(int block) {
        checkBlock(block);
        byte[] data = new byte[MemoryCard.BLOCK_BYTES];
        synchronized (reader) {
            Statuses.check(SimulatorControl.readBlock(reader.port(), id, block, data), "reading block " + block);
        }
        return data;
    }

    /**
     * Writes a block directly, with no key and whatever its access bits say: a test's setting,
     * not a program's write. A trailer is written as given, access bytes that would lock the
     * sector included.
     *
     * @param block the block, not block 0 (the UID's)
     * @param bytes its 16 bytes
     * @throws NullPointerException if {@code bytes} is null
     * @throws IllegalArgumentException if the card has no such block, or it is block 0, or
     *     {@code bytes} has not 16 bytes
     * @throws IllegalStateException if the reader is closed
     */
    public void writeBlock(int block, byte[] bytes) {
        checkBlock(block);
        if (block == 0) {
            throw new IllegalArgumentException("block 0 holds the card's UID, which stays the card's");
        }
        if (bytes == null) {
            throw new NullPointerException("bytes is null");
        }
        if (bytes.length != MemoryCard.BLOCK_BYTES) {
            throw new IllegalArgumentException("bytes has 16 bytes, not " + bytes.length);
        }
        synchronized (reader) {
            Statuses.check(SimulatorControl.writeBlock(reader.port(), id, block, bytes), "writing block " + block);
        }
    }

    /**
     * Whether a block holds a value: every copy of its value and address agreeing.
     *
     * @param block the block
     * @return whether it is a value block
     * @throws IllegalArgumentException if the card has no such block
     * @throws IllegalStateException if the reader is closed
     */
    public boolean holdsValue(int block) {
        return ValueBlock.holdsValue(block(block));
    }

    /**
     * The value a value block holds.
     *
     * @param block the block
     * @return its value
     * @throws IllegalArgumentException if the card has no such block
     * @throws IllegalStateException if the reader is closed, or the block holds no value (a write
     *     cut short may have torn it); its bytes are then in the message
     */
    public int value(int block) {
        byte[] bytes = block(block);
        if (!ValueBlock.holdsValue(bytes)) {
            throw new IllegalStateException("block " + block + " holds no value: " + Hex.format(bytes));
        }
        return ValueBlock.fromBytes(bytes).value();
    }

    /**
     * A sector trailer as the card holds it: key A, the access bytes and general-purpose byte,
     * key B.
     *
     * @param sector the sector
     * @return the trailer's 16 bytes
     * @throws IllegalArgumentException if the card has no such sector
     * @throws IllegalStateException if the reader is closed
     */
    public byte[] trailer(int sector) {
        checkSector(sector);
        return block(MemoryCard.trailerOf(sector));
    }

    /**
     * A sector's key A.
     *
     * @param sector the sector
     * @return the key
     * @throws IllegalArgumentException if the card has no such sector
     * @throws IllegalStateException if the reader is closed
     */
    public Key keyA(int sector) {
        return Key.of(Arrays.copyOfRange(trailer(sector), 0, Key.BYTES));
    }

    /**
     * A sector's key B.
     *
     * @param sector the sector
     * @return the key
     * @throws IllegalArgumentException if the card has no such sector
     * @throws IllegalStateException if the reader is closed
     */
    public Key keyB(int sector) {
        return Key.of(Arrays.copyOfRange(trailer(sector), 10, 16));
    }

    /**
     * A sector's three access bytes and general-purpose byte.
     *
     * @param sector the sector
     * @return 4 bytes, such as {@code FF 07 80 69}
     * @throws IllegalArgumentException if the card has no such sector
     * @throws IllegalStateException if the reader is closed
     */
    public byte[] accessBytes(int sector) {
        return Arrays.copyOfRange(trailer(sector), 6, 10);
    }

    /**
     * The whole card, every block in order (a raw image).
     *
     * @return 1024 or 4096 bytes
     * @throws IllegalStateException if the reader is closed
     */
    public byte[] image() {
        return image(ImageForm.RAW);
    }

    private byte[] image(ImageForm form) {
        synchronized (reader) {
            int length = Statuses.check(SimulatorControl.cardImage(reader.port(), id, form.code, null), "saving the card");
            byte[] content = new byte[length];
            Statuses.check(SimulatorControl.cardImage(reader.port(), id, form.code, content), "saving the card");
            return content;
        }
    }

    /**
     * Saves the card as an image in the form it was loaded in (raw for a card made in code),
     * which the simulated reader and {@link MemoryCardBuilder#fromImage(Path)} load back. The
     * file is written whole or not at all, as the library writes every file.
     *
     * @param file the image file
     * @throws NullPointerException if {@code file} is null
     * @throws IOException if it cannot be written; the file that was there is then as it was
     * @throws IllegalStateException if the reader is closed
     */
    public void saveImage(Path file) throws IOException {
        saveImage(file, ImageForm.AS_LOADED);
    }

    /**
     * Saves the card as an image in the form given.
     *
     * @param file the image file
     * @param form the form
     * @throws NullPointerException if an argument is null
     * @throws IOException if it cannot be written; the file that was there is then as it was
     * @throws IllegalStateException if the reader is closed
     */
    public void saveImage(Path file, ImageForm form) throws IOException {
        if (file == null || form == null) {
            throw new NullPointerException(file == null ? "file is null" : "form is null");
        }
        AtomicFile.write(file, image(form));
    }

    /**
     * Says which card this is.
     *
     * @return such as "memory card 04A1B2C3"
     */
    @Override
    public String toString() {
        return kind();
    }
}
