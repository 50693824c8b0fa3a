package qorv.reader;

import java.util.Arrays;

/**
 * A sector trailer, the last block of a sector: key A (bytes 0 to 5), the access conditions and
 * general-purpose byte (bytes 6 to 9), key B (bytes 10 to 15). Immutable. {@link #toString()}
 * never shows the keys.
 *
 * <p>A trailer read from a card holds zeros for key A (it never reads back), and key B only when
 * the access conditions let it be read; {@link MemoryCard#writeTrailer} writes all 16 bytes.
 */
public final class SectorTrailer {
    /** Where the access bytes begin. */
    public static final int ACCESS_OFFSET = 6;
    /** Where key B begins. */
    public static final int KEY_B_OFFSET = 10;

    /**
     * The trailer of a card as delivered: both keys {@code FFFFFFFFFFFF}, the access bytes
     * {@code FF 07 80 69} ({@link AccessConditions#TRANSPORT}).
     */
    public static final SectorTrailer TRANSPORT =
        new SectorTrailer(MemoryCard.DEFAULT_KEY, AccessConditions.TRANSPORT, MemoryCard.DEFAULT_KEY);

    private final Key keyA;
    private final AccessConditions conditions;
    private final Key keyB;

    /**
     * A trailer of these parts.
     *
     * @param keyA key A
     * @param conditions the access conditions and general-purpose byte
     * @param keyB key B (data, when the conditions let it be read)
     * @throws NullPointerException if any is null
     */
    public SectorTrailer(Key keyA, AccessConditions conditions, Key keyB) {
        this.keyA = Arguments.notNull(keyA, "keyA");
        this.conditions = Arguments.notNull(conditions, "conditions");
        this.keyB = Arguments.notNull(keyB, "keyB");
    }

    /**
     * The trailer these 16 bytes hold.
     *
     * @param bytes the trailer's bytes
     * @return the trailer
     * @throws NullPointerException if {@code bytes} is null
     * @throws IllegalArgumentException unless it has 16 bytes whose access bytes agree with
     *     their inverted copies (a card would lock the sector for good)
     */
    public static SectorTrailer fromBytes(byte[] bytes) {
        AccessConditions conditions = AccessConditions.fromTrailer(bytes);
        return new SectorTrailer(Key.of(Arrays.copyOfRange(bytes, 0, Key.BYTES)), conditions,
            Key.of(Arrays.copyOfRange(bytes, KEY_B_OFFSET, KEY_B_OFFSET + Key.BYTES)));
    }

    /**
     * Key A.
     *
     * @return the key
     */
    public Key keyA() {
        return keyA;
    }

    /**
     * The access conditions and general-purpose byte.
     *
     * @return the conditions
     */
    public AccessConditions conditions() {
        return conditions;
    }

    /**
     * Key B.
     *
     * @return the key
     */
    public Key keyB() {
        return keyB;
    }

    /**
     * The trailer's 16 bytes, as written to the card.
     *
     * @return a new array of 16 bytes
     */
    public byte[] bytes() {
        byte[] bytes = new byte[MemoryCard.BLOCK_BYTES];
        System.arraycopy(keyA.bytes(), 0, bytes, 0, Key.BYTES);
        System.arraycopy(conditions.bytes(), 0, bytes, ACCESS_OFFSET, 4);
        System.arraycopy(keyB.bytes(), 0, bytes, KEY_B_OFFSET, Key.BYTES);
        return bytes;
    }

    /**
     * Whether {@code other} is a trailer of the same 16 bytes.
     *
     * @param other the object to compare with
     * @return whether it is the same trailer
     */
    @Override
    public boolean equals(Object other) {
        return other instanceof SectorTrailer && Arrays.equals(bytes(), ((SectorTrailer) other).bytes());
    }

    /**
     * A hash of the trailer's bytes.
     *
     * @return the hash
     */
    @Override
    public int hashCode() {
        return Arrays.hashCode(bytes());
    }

    /**
     * The access conditions, without the keys, so that logging a trailer does not leak them.
     *
     * @return such as "a trailer with access bytes FF 07 80 69 (groups 000 000 000, trailer 001)"
     */
    @Override
    public String toString() {
        return "a trailer with access bytes " + conditions;
    }
}
