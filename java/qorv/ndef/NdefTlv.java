package qorv.ndef;

import java.util.Locale;

/**
 * The TLVs in a memory card's NDEF sectors: their data blocks, trailers left out, read as one run
 * of bytes (the area). A TLV is a tag byte, a length (one byte, or {@code FF} and two bytes) and
 * that many bytes; {@code 00} (padding) and {@code FE} (the end) have no length. The message is in
 * the first NDEF message TLV, {@code 03}.
 */
final class NdefTlv {
    static final int PADDING = 0x00;
    static final int MESSAGE = 0x03;
    static final int END = 0xFE;
    /** The TLV's tag and length as written: always 4 bytes, so the message starts at the same place. */
    static final int HEADER_BYTES = 4;
    /** The longest value the 3-byte length form holds. */
    static final int MOST_MESSAGE_BYTES = 0xFFFE;

    private NdefTlv() {
    }

    /** Where the message is in the area: {@code length} bytes from {@code start}; none when length is 0. */
    static final class Place {
        final int start;
        final int length;

        Place(int start, int length) {
            this.start = start;
            this.length = length;
        }
    }

    /**
     * Where the message is, from the area's first {@code read} bytes.
     *
     * @param bytes the area's first bytes (at least {@code read} of them)
     * @param read how many of them have been read from the card
     * @param areaBytes the whole area's length
     * @return the message's place (length 0 when the card holds none); null when more bytes must
     *     be read to tell
     * @throws FormatException if a TLV runs past the area
     */
    static Place locate(byte[] bytes, int read, int areaBytes) throws FormatException {
        int at = 0;
        while (at < areaBytes) {
            if (at >= read) {
                return null;
            }
            int tag = bytes[at] & 0xFF;
            if (tag == PADDING) {
                at++;
                continue;
            }
            if (tag == END) {
                return new Place(at, 0);
            }
            if (at + 1 >= read) {
                return at + 1 >= areaBytes ? tooLong(tag, at, areaBytes) : null;
            }
            int length = bytes[at + 1] & 0xFF;
            int valueAt = at + 2;
            if (length == 0xFF) {
                if (at + 3 >= read) {
                    return at + 3 >= areaBytes ? tooLong(tag, at, areaBytes) : null;
                }
                length = (bytes[at + 2] & 0xFF) << 8 | bytes[at + 3] & 0xFF;
                valueAt = at + 4;
            }
            if ((long) valueAt + length > areaBytes) {
                throw new FormatException(String.format(Locale.ROOT, "the TLV %02X at byte %d of the NDEF"
                    + " sectors holds %d bytes, past their end (they hold %d)", tag, at, length, areaBytes));
            }
            if (tag == MESSAGE) {
                return valueAt + length <= read ? new Place(valueAt, length) : null;
            }
            at = valueAt + length;  // another TLV (a proprietary one, 0xFD, say): passed over
        }
        return new Place(areaBytes, 0);
    }

    private static Place tooLong(int tag, int at, int areaBytes) throws FormatException {
        throw new FormatException(String.format(Locale.ROOT, "the TLV %02X at byte %d of the NDEF sectors is"
            + " cut off by their end (they hold %d bytes)", tag, at, areaBytes));
    }

    /**
     * The TLV holding {@code message}, then the end TLV when there is room for it, padded with
     * zeros to whole blocks. A message shorter than 255 bytes gets two padding bytes before its
     * TLV, so that it starts at byte 4 as a longer one does: npm's ndef package finds a message
     * only there, phones' readers pass over padding, as every reader of the TLVs must (a writer
     * may even lengthen the length field into them in place), and so does {@link #locate}. The
     * TLV's tag and length take 4 bytes either way, which is what a card's capacity leaves them.
     *
     * @param message the message's bytes, at most {@code areaBytes - HEADER_BYTES}
     * @param areaBytes the area's length
     * @return the bytes to write from the area's start, a whole number of 16-byte blocks
     */
    static byte[] encode(byte[] message, int areaBytes) {
        int used = HEADER_BYTES + message.length;
        if (used > areaBytes || message.length > MOST_MESSAGE_BYTES) {
            throw new IllegalArgumentException("a message of " + message.length + " bytes does not fit in "
                + areaBytes);
        }
        int withEnd = Math.min(used + 1, areaBytes);
        byte[] tlv = new byte[(withEnd + 15) / 16 * 16];
        if (message.length < 0xFF) {
            tlv[2] = MESSAGE;
            tlv[3] = (byte) message.length;
        } else {
            tlv[0] = MESSAGE;
            tlv[1] = (byte) 0xFF;
            tlv[2] = (byte) (message.length >> 8);
            tlv[3] = (byte) message.length;
        }
        System.arraycopy(message, 0, tlv, HEADER_BYTES, message.length);
        if (used < areaBytes) {
            tlv[used] = (byte) END;
        }
        return tlv;
    }
}
