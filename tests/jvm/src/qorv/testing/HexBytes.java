package qorv.testing;

/** Bytes written as hex digits in tests: "FF CA 00 00 00" and back. */
public final class HexBytes {
    private HexBytes() {
    }

    /** The bytes of hex digits, spaces between them allowed. */
    public static byte[] bytes(String hex) {
        String digits = hex.replace(" ", "");
        byte[] bytes = new byte[digits.length() / 2];
        for (int i = 0; i < bytes.length; i++) {
            bytes[i] = (byte) Integer.parseInt(digits.substring(2 * i, 2 * i + 2), 16);
        }
        return bytes;
    }

    /** Two upper-case digits a byte, no spaces. */
    public static String text(byte[] bytes) {
        StringBuilder text = new StringBuilder();
        for (byte b : bytes) {
            text.append(String.format("%02X", b & 0xFF));
        }
        return text.toString();
    }
}
