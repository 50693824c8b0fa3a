package qorv.reader;

/** Checks of the API's arguments, made before the first native call. */
final class Arguments {
    /** The most bytes one call moves: the bridge's transfer buffer. */
    static final int MOST_BYTES = 512;

    private Arguments() {
    }

    static <T> T notNull(T value, String name) {
        if (value == null) {
            throw new NullPointerException(name + " is null");
        }
        return value;
    }

    static int inRange(int value, int lowest, int highest, String name) {
        if (value < lowest || value > highest) {
            throw new IllegalArgumentException(name + " is " + lowest + " to " + highest + ", not " + value);
        }
        return value;
    }

    static byte[] length(byte[] bytes, int lowest, int highest, String name) {
        notNull(bytes, name);
        if (bytes.length < lowest || bytes.length > highest) {
            throw new IllegalArgumentException(name + " has " + (lowest == highest ? String.valueOf(lowest)
                : lowest + " to " + highest) + " bytes, not " + bytes.length);
        }
        return bytes;
    }
}
