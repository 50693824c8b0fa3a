package qorv.ndef;

import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.Optional;
import qorv.reader.AccessConditions;
import qorv.reader.Key;
import qorv.reader.KeyType;
import qorv.reader.MemoryCard;
import qorv.reader.SectorTrailer;

/**
 * NDEF on card images (raw: every block in order, 1024 bytes for a 1K card, 4096 for a 4K
 * card), with no reader: the image of a card laid out for NDEF, block for block what
 * {@link NdefCard#format} and {@link NdefCard#writeMessage} leave on a card, and the message an
 * image holds, read as {@link NdefCard#readMessage} reads it from a card. For tests: a simulated
 * card carrying a tag, and the tag a program left on one.
 *
 * <pre>{@code
 * NdefMessage message = new NdefMessage(NdefRecord.createUri("https://example.org"));
 * SimulatedMemoryCard tag = reader.insert(MemoryCardBuilder.oneK("04A1B2C3")
 *     .content(NdefCardImage.oneK(keyB, message)));
 * ...
 * assertEquals(Optional.of(expected), NdefCardImage.readMessage(tag.image()));
 * }</pre>
 *
 * <p>Block 0 of the images made here is left zero: it is the maker's (UID, SAK, ATQA), which
 * no layout writes, and the card they are put on keeps its own.
 */
public final class NdefCardImage {
    private static final int ONE_K_SECTORS = 16;
    private static final int FOUR_K_SECTORS = 40;

    private NdefCardImage() {
    }

    /**
     * A 1K card as {@link NdefCard#format(Key, Key...) format(keyB)} leaves it: formatted, no
     * message.
     *
     * @param keyB every sector's key B
     * @return the image, 1024 bytes, block 0 zero
     * @throws NullPointerException if {@code keyB} is null
     */
    public static byte[] oneK(Key keyB) {
        return laidOut(ONE_K_SECTORS, keyB, NdefLayout.EMPTY_AREA);
    }

    /**
     * A 1K card as {@link NdefCard#format(Key, Key...) format(keyB)} then
     * {@link NdefCard#writeMessage writeMessage(message)} leave it.
     *
     * @param keyB every sector's key B
     * @param message the message it holds, at most 716 bytes
     * @return the image, 1024 bytes, block 0 zero
     * @throws NullPointerException if an argument is null
     * @throws IllegalArgumentException if the message is longer than a 1K card holds
     */
    public static byte[] oneK(Key keyB, NdefMessage message) {
        return laidOut(ONE_K_SECTORS, keyB, message);
    }

    /**
     * A 4K card as {@link NdefCard#format(Key, Key...) format(keyB)} leaves it: formatted, no
     * message.
     *
     * @param keyB every sector's key B
     * @return the image, 4096 bytes, block 0 zero
     * @throws NullPointerException if {@code keyB} is null
     */
    public static byte[] fourK(Key keyB) {
        return laidOut(FOUR_K_SECTORS, keyB, NdefLayout.EMPTY_AREA);
    }

    /**
     * A 4K card as {@link NdefCard#format(Key, Key...) format(keyB)} then
     * {@link NdefCard#writeMessage writeMessage(message)} leave it; sector 16 holds the
     * directory's second part, and the message passes over it.
     *
     * @param keyB every sector's key B
     * @param message the message it holds, at most 3356 bytes
     * @return the image, 4096 bytes, block 0 zero
     * @throws NullPointerException if an argument is null
     * @throws IllegalArgumentException if the message is longer than a 4K card holds
     */
    public static byte[] fourK(Key keyB, NdefMessage message) {
        return laidOut(FOUR_K_SECTORS, keyB, message);
    }

    private static byte[] laidOut(int sectors, Key keyB, NdefMessage message) {
        if (keyB == null || message == null) {
            throw new NullPointerException(keyB == null ? "keyB is null" : "message is null");
        }
        byte[] bytes = message.toByteArray();
        List<Integer> ndefSectors = ApplicationDirectory.forNdef(sectors).sectorsOf(ApplicationDirectory.NDEF);
        String tooLong = NdefLayout.tooLong(bytes.length, ndefSectors, sectors == ONE_K_SECTORS ? "a 1K card"
            : "a 4K card");
        if (tooLong != null) {
            throw new IllegalArgumentException(tooLong);
        }
        return laidOut(sectors, keyB, NdefTlv.encode(bytes, NdefLayout.areaBytes(ndefSectors)));
    }

    private static byte[] laidOut(int sectors, Key keyB, byte[] areaStart) {
        if (keyB == null) {
            throw new NullPointerException("keyB is null");
        }
        byte[] image = new byte[(MemoryCard.trailerOf(sectors - 1) + 1) * MemoryCard.BLOCK_BYTES];
        NdefLayout.lay(sectors, keyB, areaStart, new NdefLayout.Target() {
            @Override
            public void open(int sector) {
                // An image's blocks need no key.
            }

            @Override
            public void writeBlock(int block, byte[] data) {
                System.arraycopy(data, 0, image, block * MemoryCard.BLOCK_BYTES, MemoryCard.BLOCK_BYTES);
            }

            @Override
            public void writeTrailer(int sector, SectorTrailer trailer) {
                writeBlock(MemoryCard.trailerOf(sector), trailer.bytes());
            }
        });
        return image;
    }

    /**
     * The message a card image holds, read as a phone reads the card: each sector's blocks only
     * if its trailer's key A is the public one ({@code A0A1A2A3A4A5} for the directory,
     * {@code D3F7D3F7D3F7} for NDEF) and its access conditions let key A read them, the
     * directory's CRC checked, the message as far as its TLV goes. Nothing else is asked of the
     * card: no key B, no authentication.
     *
     * @param image the card's image, raw: 1024 or 4096 bytes, such as
     *     {@code SimulatedMemoryCard.image()} gives
     * @return the message; empty when the card holds none (formatted, never written)
     * @throws NullPointerException if {@code image} is null
     * @throws IllegalArgumentException if the image is neither 1024 nor 4096 bytes
     * @throws FormatException if a phone could not read a message there, in the words
     *     {@link NdefCard#readMessage} uses: no directory, a damaged one, no NDEF sector, a sector
     *     whose key A is not the public one or whose conditions do not let key A read, a
     *     malformed TLV or message
     */
    public static Optional<NdefMessage> readMessage(byte[] image) throws FormatException {
        if (image == null) {
            throw new NullPointerException("image is null");
        }
        if (image.length != 1024 && image.length != 4096) {
            throw new IllegalArgumentException("a card image is 1024 bytes (a 1K card) or 4096 (a 4K card), not "
                + image.length);
        }
        return NdefLayout.readMessage(new ImageBlocks(image));
    }

    /** An image's blocks, a sector readable when its trailer would let the public key A read it. */
    private static final class ImageBlocks implements NdefLayout.Source {
        private final byte[] image;
        private int opened = -1;
        private AccessConditions conditions;

        ImageBlocks(byte[] image) {
            this.image = image;
        }

        @Override
        public int sectors() {
            return image.length == 1024 ? ONE_K_SECTORS : FOUR_K_SECTORS;
        }

        @Override
        public void open(int sector, Key keyA, String whose) throws FormatException {
            byte[] trailer = block(MemoryCard.trailerOf(sector));
            if (!Arrays.equals(keyA.bytes(), Arrays.copyOf(trailer, Key.BYTES))) {
                throw new FormatException(NdefCard.notOpened(sector, keyA, whose));
            }
            try {
                conditions = AccessConditions.fromTrailer(trailer);
            } catch (IllegalArgumentException e) {
                throw new FormatException("sector " + sector + "'s trailer: " + e.getMessage());
            }
            opened = sector;
        }

        @Override
        public byte[] readBlock(int block) throws FormatException {
            boolean readable = block == MemoryCard.trailerOf(opened)
                ? conditions.trailerRights().readAccessBits().allows(KeyType.A)
                : conditions.dataRights(AccessConditions.groupOf(block)).read().allows(KeyType.A);
            if (!readable) {
                throw new FormatException(String.format(Locale.ROOT, "sector %d's access conditions, %s, do not let"
                    + " its public key A read block %d: a phone could not read it", opened, conditions, block));
            }
            return block(block);
        }

        private byte[] block(int block) {
            return Arrays.copyOfRange(image, block * MemoryCard.BLOCK_BYTES, (block + 1) * MemoryCard.BLOCK_BYTES);
        }
    }

}
