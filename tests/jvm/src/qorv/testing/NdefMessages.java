package qorv.testing;

import static org.junit.jupiter.api.Assertions.assertEquals;

import qorv.ndef.NdefMessage;
import qorv.ndef.NdefRecord;

/** NDEF messages for tests of cards: of a length chosen to the byte. */
public final class NdefMessages {
    private NdefMessages() {
    }

    /** A message of one "text/plain" media-type record, {@code bytes} long in all. */
    public static NdefMessage messageOf(int bytes) {
        // A media-type record of "text/plain" takes 3 bytes of header (6 from 256 bytes of payload) and 10 of type.
        int payload = bytes - 13 <= 255 ? bytes - 13 : bytes - 16;
        byte[] content = new byte[payload];
        for (int i = 0; i < payload; i++) {
            content[i] = (byte) ('a' + i % 26);
        }
        NdefMessage message = new NdefMessage(NdefRecord.createMime("text/plain", content));
        assertEquals(bytes, message.getByteArrayLength());
        return message;
    }
}
