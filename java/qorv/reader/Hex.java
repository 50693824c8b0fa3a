package qorv.reader;

/** Bytes written as hex digits, as readers' tools print and take them. */
public final class Hex {
    private Hex() {
    }

    /** "3B8A8001…": two upper-case digits per byte. */
    public static String format(byte[] bytes) {
        StringBuilder text = new StringBuilder();
        for (byte b : bytes) {
            text.append(String.format("%02X", b & 0xFF));
        }
        return text.toString();
    }

    /** The bytes of hex digits, with any spaces or colons between them left out. */
    public static byte[] parse(String hex) {
        String digits = hex.replaceAll("[\\s:]", "");
        if (digits.length() % 2 != 0 || !digits.matches("[0-9A-Fa-f]*")) {
            throw new IllegalArgumentException("not hex bytes: " + hex);
        }
        byte[] bytes = new byte[digits.length() / 2];
        for (int i = 0; i < bytes.length; i++) {
            bytes[i] = (byte) Integer.parseInt(digits.substring(2 * i, 2 * i + 2), 16);
        }
        return bytes;
    }
}
