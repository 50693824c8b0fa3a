package qorv.testing;

/** Byte-carrier arrays for tests: one byte per {@code char}, in its low 8 bits. */
public final class Carriers {
    private Carriers() {
    }

    /** The given values, one per element. */
    public static char[] chars(int... values) {
        char[] chars = new char[values.length];
        for (int i = 0; i < values.length; i++) {
            chars[i] = (char) values[i];
        }
        return chars;
    }

    /** {@code count} elements 0x100 + first, 0x100 + first + 1, ...: each with a high byte to drop. */
    public static char[] withHighBytes(int count, int first) {
        char[] values = new char[count];
        for (int i = 0; i < count; i++) {
            values[i] = (char) (0x100 + ((first + i) & 0xFF));
        }
        return values;
    }
}
