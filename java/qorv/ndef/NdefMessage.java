package qorv.ndef;

import java.io.ByteArrayOutputStream;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * An NDEF message, immutable: one record or more, the first marked first (MB) and the last
 * marked last (ME). Parsing joins a chunked record's chunks into one record; encoding writes each
 * record whole, short when its payload has at most 255 bytes.
 *
 * <pre>{@code
 * NdefMessage message = new NdefMessage(NdefRecord.createUri("https://example.org"),
 *     NdefRecord.createTextRecord("en", "hello"));
 * byte[] bytes = message.toByteArray();
 * NdefRecord[] records = new NdefMessage(bytes).getRecords();
 * }</pre>
 */
public final class NdefMessage {
    private static final int MB = 0x80;
    private static final int ME = 0x40;
    private static final int CF = 0x20;
    private static final int SR = 0x10;
    private static final int IL = 0x08;

    private final NdefRecord[] records;

    /**
     * The message these bytes hold, each malformation refused in words: lengths that run past the
     * end, a TNF that contradicts its fields, the first and last marks (MB, ME) missing or
     * misplaced, bytes after the last record, a chunked record broken off.
     *
     * @param data the message's bytes, all of them and no more
     * @throws NullPointerException if {@code data} is null
     * @throws FormatException if they are not one well-formed message
     */
    public NdefMessage(byte[] data) throws FormatException {
        if (data == null) {
            throw new NullPointerException("data is null");
        }
        this.records = new Parser(data).records();
    }

    /**
     * A message of these records, in order.
     *
     * @param record the first record
     * @param records the ones after it
     * @throws NullPointerException if any record is null
     */
    public NdefMessage(NdefRecord record, NdefRecord... records) {
        this(joined(record, records));
    }

    /**
     * A message of these records, in order; later changes to the array do not reach it.
     *
     * @param records one record or more
     * @throws NullPointerException if the array or any record is null
     * @throws IllegalArgumentException if there is no record
     */
    public NdefMessage(NdefRecord[] records) {
        if (records == null) {
            throw new NullPointerException("records is null");
        }
        if (records.length == 0) {
            throw new IllegalArgumentException("a message has at least one record");
        }
        for (int i = 0; i < records.length; i++) {
            if (records[i] == null) {
                throw new NullPointerException("record " + (i + 1) + " is null");
            }
        }
        this.records = records.clone();
    }

    private static NdefRecord[] joined(NdefRecord record, NdefRecord[] records) {
        if (records == null) {
            throw new NullPointerException("records is null");
        }
        NdefRecord[] all = new NdefRecord[1 + records.length];
        all[0] = record;
        System.arraycopy(records, 0, all, 1, records.length);
        return all;
    }

    /**
     * The records, in order (a chunked record as one).
     *
     * @return a copy of the array, one record or more
     */
    public NdefRecord[] getRecords() {
        return records.clone();
    }

    /**
     * How many bytes {@link #toByteArray()} gives.
     *
     * @return the message's length in bytes
     */
    public int getByteArrayLength() {
        int length = 0;
        for (NdefRecord record : records) {
            length += record.encodedLength();
        }
        return length;
    }

    /**
     * The message's bytes: each record whole, the first marked first and the last marked last.
     *
     * @return the bytes
     */
    public byte[] toByteArray() {
        ByteArrayOutputStream out = new ByteArrayOutputStream(getByteArrayLength());
        for (int i = 0; i < records.length; i++) {
            records[i].writeTo(out, i == 0, i == records.length - 1);
        }
        return out.toByteArray();
    }

    /**
     * Whether {@code other} is a message of the same records.
     *
     * @param other the object to compare with
     * @return whether it is the same message
     */
    @Override
    public boolean equals(Object other) {
        return other instanceof NdefMessage && Arrays.equals(records, ((NdefMessage) other).records);
    }

    /**
     * A hash of the records.
     *
     * @return the hash
     */
    @Override
    public int hashCode() {
        return Arrays.hashCode(records);
    }

    /**
     * The records.
     *
     * @return such as "NdefMessage [NdefRecord tnf=1 type=55 payload=...]"
     */
    @Override
    public String toString() {
        return "NdefMessage " + Arrays.toString(records);
    }

    /** Reads records one header at a time, each length checked against the bytes left. */
    private static final class Parser {
        private final byte[] data;
        private int at;
        private final List<NdefRecord> records = new ArrayList<>();
        // The chunked record being joined: its first chunk's fields, and the payload so far.
        private ByteArrayOutputStream chunks;
        private short chunkedTnf;
        private byte[] chunkedType;
        private byte[] chunkedId;
        private int chunkCount;

        Parser(byte[] data) {
            this.data = data;
        }

        NdefRecord[] records() throws FormatException {
            if (data.length == 0) {
                throw new FormatException("an NDEF message has at least one record, but there are no bytes");
            }
            boolean last = false;
            while (!last) {
                if (at == data.length) {
                    throw new FormatException(chunks != null
                        ? "the message ends inside record " + (records.size() + 1) + ", after its chunk " + chunkCount
                            + " (marked: more chunks follow, CF)"
                        : "the message ends after " + records.size() + " record" + (records.size() == 1 ? "" : "s")
                            + " without one marked last (ME)");
                }
                last = record();
            }
            if (at < data.length) {
                int left = data.length - at;
                throw new FormatException((left == 1 ? "1 byte follows" : left + " bytes follow")
                    + " the record marked last (ME), from byte " + at);
            }
            return records.toArray(new NdefRecord[0]);
        }

        /** One record or chunk; whether it was marked last. */
        private boolean record() throws FormatException {
            int start = at;
            int header = data[at++] & 0xFF;
            String where = (chunks != null ? "chunk " + (chunkCount + 1) + " of record " : "record ")
                + (records.size() + 1) + " (at byte " + start + ")";
            short tnf = (short) (header & 0x07);
            if (start == 0 && (header & MB) == 0) {
                throw new FormatException(where + " is not marked first (MB), as a message's first record is");
            }
            if (start != 0 && (header & MB) != 0) {
                throw new FormatException(where + " is marked first (MB), but is not the message's first");
            }
            if ((header & ME) != 0 && (header & CF) != 0) {
                throw new FormatException(where + " is marked last (ME), yet more chunks follow it (CF)");
            }
            int typeLength = unsigned(1, where, "type length");
            long payloadLength = (header & SR) != 0 ? unsignedLong(1, where, "payload length")
                : unsignedLong(4, where, "payload length (4 bytes, as the record is not short)");
            int idLength = (header & IL) != 0 ? unsigned(1, where, "ID length") : 0;
            long fields = typeLength + payloadLength + idLength;
            if (fields > data.length - at) {
                throw new FormatException(where + " has a type of " + typeLength + " bytes, an ID of " + idLength
                    + " and a payload of " + payloadLength + ", which run past the message's end (" + (data.length - at)
                    + " bytes left)");
            }
            byte[] type = take(typeLength);
            byte[] id = take(idLength);
            byte[] payload = take((int) payloadLength);
            if (chunks != null) {
                laterChunk(where, tnf, type, id, payload, header);
            } else if (tnf == NdefRecord.TNF_UNCHANGED) {
                throw new FormatException(where + " has TNF 6 (unchanged), which only the later chunks of a chunked"
                    + " record have");
            } else if ((header & CF) != 0) {
                chunks = new ByteArrayOutputStream();
                chunks.write(payload, 0, payload.length);
                chunkedTnf = tnf;
                chunkedType = type;
                chunkedId = id;
                chunkCount = 1;
            } else {
                add(where, tnf, type, id, payload);
            }
            return (header & ME) != 0;
        }

        private void laterChunk(String where, short tnf, byte[] type, byte[] id, byte[] payload, int header)
                throws FormatException {
            if (tnf != NdefRecord.TNF_UNCHANGED) {
                throw new FormatException(where + " has TNF " + tnf + " (" + NdefRecord.tnfName(tnf) + "), but a chunk"
                    + " after the first has TNF 6 (unchanged)");
            }
            if (type.length != 0 || (header & IL) != 0) {
                throw new FormatException(where + " has a type or an ID, which only a record's first chunk has");
            }
            chunks.write(payload, 0, payload.length);
            chunkCount++;
            if ((header & CF) == 0) {
                byte[] joined = chunks.toByteArray();
                chunks = null;
                add("record " + (records.size() + 1) + " (" + chunkCount + " chunks joined)", chunkedTnf, chunkedType,
                    chunkedId, joined);
            }
        }

        private void add(String where, short tnf, byte[] type, byte[] id, byte[] payload) throws FormatException {
            String contradiction = NdefRecord.contradiction(tnf, type, id, payload);
            if (contradiction != null) {
                throw new FormatException(where + ": " + contradiction);
            }
            records.add(NdefRecord.parsed(tnf, type, id, payload));
        }

        private int unsigned(int bytes, String where, String what) throws FormatException {
            return (int) unsignedLong(bytes, where, what);
        }

        private long unsignedLong(int bytes, String where, String what) throws FormatException {
            if (data.length - at < bytes) {
                throw new FormatException(where + " ends before its " + what);
            }
            long value = 0;
            for (int i = 0; i < bytes; i++) {
                value = value << 8 | (data[at++] & 0xFF);
            }
            return value;
        }

        private byte[] take(int length) {
            byte[] bytes = Arrays.copyOfRange(data, at, at + length);
            at += length;
            return bytes;
        }
    }
}
