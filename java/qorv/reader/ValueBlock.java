package qorv.reader;

/**
 * A memory card's value block, immutable: the value three times (as written, inverted, as
 * written; 4 bytes each, low byte first), then an address byte four times (as written,
 * inverted, as written, inverted). {@link MemoryCard#initValue} writes one with the block's own
 * number as its address; increments, decrements and transfers keep the address.
 *
 * <p>A block whose copies disagree holds no value: the card refuses value operations on it,
 * which is how a write cut short shows.
 */
public final class ValueBlock {
    private final int value;
    private final int address;

    private ValueBlock(int value, int address) {
        this.value = value;
        this.address = address;
    }

    /**
     * A value block.
     *
     * @param value the value
     * @param address the address byte, 0 to 255 (by custom, the block's number)
     * @return the value block
     * @throws IllegalArgumentException unless the address is 0 to 255
     */
    public static ValueBlock of(int value, int address) {
        Arguments.inRange(address, 0, 255, "address");
        return new ValueBlock(value, address);
    }

    /**
     * The value block these 16 bytes hold.
     *
     * @param bytes a block's 16 bytes
     * @return the value block
     * @throws NullPointerException if {@code bytes} is null
     * @throws IllegalArgumentException unless it has 16 bytes in the value block's layout
     */
    public static ValueBlock fromBytes(byte[] bytes) {
        if (!holdsValue(bytes)) {
            throw new IllegalArgumentException("the block holds no value: its copies of the value or of the address"
                + " disagree (" + Hex.format(bytes) + ")");
        }
        return new ValueBlock(littleEndian(bytes, 0), bytes[12] & 0xFF);
    }

    /**
     * Whether these 16 bytes are a value block: every copy of the value and of the address agreeing.
     *
     * @param bytes a block's 16 bytes
     * @return whether they hold a value
     * @throws NullPointerException if {@code bytes} is null
     * @throws IllegalArgumentException unless it has 16 bytes
     */
    public static boolean holdsValue(byte[] bytes) {
        Arguments.length(bytes, MemoryCard.BLOCK_BYTES, MemoryCard.BLOCK_BYTES, "bytes");
        int value = littleEndian(bytes, 0);
        return littleEndian(bytes, 4) == ~value && littleEndian(bytes, 8) == value
            && bytes[13] == (byte) ~bytes[12] && bytes[14] == bytes[12] && bytes[15] == (byte) ~bytes[12];
    }

    private static int littleEndian(byte[] bytes, int at) {
        return (bytes[at] & 0xFF) | (bytes[at + 1] & 0xFF) << 8 | (bytes[at + 2] & 0xFF) << 16 | bytes[at + 3] << 24;
    }

    /**
     * The value.
     *
     * @return the value
     */
    public int value() {
        return value;
    }

    /**
     * The address byte.
     *
     * @return 0 to 255
     */
    public int address() {
        return address;
    }

    /**
     * The block's 16 bytes.
     *
     * @return a new array of 16 bytes
     */
    public byte[] bytes() {
        byte[] bytes = new byte[MemoryCard.BLOCK_BYTES];
        for (int i = 0; i < 4; i++) {
            bytes[i] = (byte) (value >>> (8 * i));
            bytes[4 + i] = (byte) (~value >>> (8 * i));
            bytes[8 + i] = (byte) (value >>> (8 * i));
        }
        bytes[12] = (byte) address;
        bytes[13] = (byte) ~address;
        bytes[14] = (byte) address;
        bytes[15] = (byte) ~address;
        return bytes;
    }

    /**
     * Whether {@code other} is a value block of the same value and address.
     *
     * @param other the object to compare with
     * @return whether it is the same value block
     */
    @Override
    public boolean equals(Object other) {
        return other instanceof ValueBlock && ((ValueBlock) other).value == value
            && ((ValueBlock) other).address == address;
    }

    /**
     * A hash of the value and address.
     *
     * @return the hash
     */
    @Override
    public int hashCode() {
        return value * 31 + address;
    }

    /**
     * The value and address, such as "value 1000 at address 4".
     *
     * @return the text
     */
    @Override
    public String toString() {
        return "value " + value + " at address " + address;
    }
}
