package qorv.reader;

import java.util.Arrays;

/**
 * A memory card's 6-byte sector key, immutable: a key handed to {@link MemoryCard#authenticate}
 * or kept in a constant cannot be changed behind its users' backs.
 */
public final class Key {
    /** The bytes in a key. */
    public static final int BYTES = 6;

    private final byte[] bytes;

    private Key(byte[] bytes) {
        this.bytes = bytes;
    }

    /**
     * The key with these bytes; later changes to the array do not reach it.
     *
     * @param bytes the key's 6 bytes
     * @return the key
     * @throws NullPointerException if {@code bytes} is null
     * @throws IllegalArgumentException unless it has 6 bytes
     */
    public static Key of(byte... bytes) {
        Arguments.length(bytes, BYTES, BYTES, "key");
        return new Key(bytes.clone());
    }

    /**
     * The key written as 12 hex digits, with spaces or colons between them if wished.
     *
     * @param hex the key in hex, such as "FFFFFFFFFFFF"
     * @return the key
     * @throws NullPointerException if {@code hex} is null
     * @throws IllegalArgumentException unless it is 6 bytes in hex
     */
    public static Key parse(String hex) {
        byte[] bytes;
        try {
            bytes = Hex.parse(hex);
        } catch (IllegalArgumentException e) {
            // Hex.parse quotes the text, and a mistyped key is still most of the key: no more
            // said of it than of a key itself
            throw new IllegalArgumentException("key is not hex bytes: 12 hex digits, with spaces or colons"
                + " between them if wished");
        }
        return of(bytes);
    }

    /**
     * The key's bytes, a copy of the caller's own.
     *
     * @return the 6 bytes
     */
    public byte[] bytes() {
        return bytes.clone();
    }

    /**
     * Whether {@code other} is a key with the same bytes.
     *
     * @param other the object to compare with
     * @return whether it is the same key
     */
    @Override
    public boolean equals(Object other) {
        return other instanceof Key && Arrays.equals(bytes, ((Key) other).bytes);
    }

    /**
     * A hash of the key's bytes.
     *
     * @return the hash
     */
    @Override
    public int hashCode() {
        return Arrays.hashCode(bytes);
    }

    /**
     * Says what this is without its bytes, so that logging a key does not leak it; {@link #bytes()}
     * and {@link Hex#format} give them.
     *
     * @return "a 6-byte key"
     */
    @Override
    public String toString() {
        return "a 6-byte key";
    }
}
