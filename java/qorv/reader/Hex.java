package qorv.reader;

/** Bytes written as hex digits, as readers' tools print and take them. */
public final class Hex {
    private Hex() {
    }

    /**
     * Bytes as hex digits, such as "3B8A8001".
     *
     * @param bytes the bytes
     * @return two upper-case hex digits a byte
     * @throws NullPointerException if {@code bytes} is null
     */
    public static String format(byte[] bytes) {
        Arguments.notNull(bytes, "bytes");
        StringBuilder text = new StringBuilder();
        for (byte b : bytes) {
            text.append(String.format("%02X", b & 0xFF));
        }
        return text.toString();
    }

    /**
     * The bytes of hex digits, with any spaces or colons between them left out.
     *
     * @param hex hex digits, two a byte, with spaces or colons between them if wished
     * @return the bytes
     * @throws NullPointerException if {@code hex} is null
     * @throws IllegalArgumentException if it holds anything else than hex digits, spaces and
     *     colons, or an odd number of digits
     */
    public static byte[] parse(String hex) {
        Arguments.notNull(hex, "hex");
        String digits = hex.replaceAll("[\\s:]", "");
        if (!digits.matches("[0-9A-Fa-f]*")) {
            throw new IllegalArgumentException("not hex bytes: " + hex);
        }
        if (digits.length() % 2 != 0) {
            throw new IllegalArgumentException("an odd number of hex digits, " + digits.length() + ", two a byte: "
                + hex);
        }
        byte[] bytes = new byte[digits.length() / 2];
        for (int i = 0; i < bytes.length; i++) {
            bytes[i] = (byte) Integer.parseInt(digits.substring(2 * i, 2 * i + 2), 16);
        }
        return bytes;
    }
}
