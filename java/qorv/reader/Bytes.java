package qorv.reader;

/** Between Java's byte arrays and the bridge's byte carriers (one byte per char). */
final class Bytes {
    private Bytes() {
    }

    static char[] carriers(byte[] bytes, int length) {
        char[] chars = new char[length];
        for (int i = 0; i < bytes.length && i < length; i++) {
            chars[i] = (char) (bytes[i] & 0xFF);
        }
        return chars;
    }

    static byte[] bytes(char[] carriers, int count) {
        byte[] bytes = new byte[count];
        for (int i = 0; i < count; i++) {
            bytes[i] = (byte) carriers[i];
        }
        return bytes;
    }
}
