package qorv.ndef;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.ByteArrayOutputStream;
import java.util.Arrays;
import java.util.Random;
import org.junit.jupiter.api.Test;

/**
 * The decoders over random and mutated bytes: they refuse with {@link FormatException} and
 * nothing else, and what they take they give back the same when encoded again; encoding then
 * decoding gives every message back, however its records were chunked or their lengths written.
 * A seeded run (-Dtest.seed=N, -Dtest.runs=N), so that a failure says how to see it again.
 */
class NdefPropertyTest {
    static final long SEED = Long.getLong("test.seed", 0x4E444546L);
    static final int RUNS = Integer.getInteger("test.runs", 20000);
    static final String[] PREFIX_HEADS = {"https://", "http://www.", "tel:", "urn:epc:id:", "urn:", "mailto:", "ftp://", ""};

    final Random random = new Random(SEED);

    String seed() {
        return " (seed " + SEED + ", runs " + RUNS + ")";
    }

    byte[] randomBytes(int most) {
        byte[] bytes = new byte[random.nextInt(most + 1)];
        random.nextBytes(bytes);
        return bytes;
    }

    String randomText(int most) {
        StringBuilder text = new StringBuilder();
        for (int i = random.nextInt(most + 1); i > 0; i--) {
            int codePoint;
            do {
                codePoint = random.nextInt(4) == 0 ? random.nextInt(0x110000) : 0x20 + random.nextInt(0x60);
            } while (codePoint >= 0xD800 && codePoint <= 0xDFFF);
            text.appendCodePoint(codePoint);
        }
        return text.toString();
    }

    NdefRecord randomRecord() {
        switch (random.nextInt(8)) {
            case 0:
                return new NdefRecord(NdefRecord.TNF_EMPTY, null, null, null);
            case 1:
                return NdefRecord.createUri(PREFIX_HEADS[random.nextInt(PREFIX_HEADS.length)] + "x" + randomText(12));
            case 2:
                return NdefRecord.createTextRecord(random.nextBoolean() ? "en" : "fr-CA", randomText(20), random.nextBoolean());
            case 3:
                return new NdefRecord(random.nextBoolean() ? NdefRecord.TNF_UNKNOWN : NdefRecord.TNF_RESERVED, null,
                    randomBytes(3), randomBytes(20));
            default: {
                short tnf = (short) (1 + random.nextInt(4));
                byte[] payload = random.nextInt(6) == 0 ? new byte[250 + random.nextInt(20)] : randomBytes(30);
                random.nextBytes(payload);
                return new NdefRecord(tnf, Arrays.copyOf(randomBytes(8), 1 + random.nextInt(8)), randomBytes(3), payload);
            }
        }
    }

    NdefMessage randomMessage() {
        NdefRecord[] records = new NdefRecord[1 + random.nextInt(4)];
        for (int i = 0; i < records.length; i++) {
            records[i] = randomRecord();
        }
        return new NdefMessage(records);
    }

    /**
     * The message written another way than ours: each record's payload cut into random chunks,
     * each length long or short at random (short only where it fits), written by this test alone.
     */
    byte[] writtenOtherwise(NdefMessage message) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        NdefRecord[] records = message.getRecords();
        for (int r = 0; r < records.length; r++) {
            byte[] payload = records[r].getPayload();
            int chunks = records[r].getTnf() == NdefRecord.TNF_EMPTY ? 1 : 1 + random.nextInt(3);
            int from = 0;
            for (int c = 0; c < chunks; c++) {
                int to = c == chunks - 1 ? payload.length : from + random.nextInt(payload.length - from + 1);
                boolean first = c == 0;
                boolean more = c < chunks - 1;
                byte[] type = first ? records[r].getType() : new byte[0];
                byte[] id = first ? records[r].getId() : new byte[0];
                int length = to - from;
                boolean shortRecord = length <= 255 && random.nextBoolean();
                boolean withId = id.length > 0 || first && random.nextInt(4) == 0;
                out.write((r == 0 && first ? 0x80 : 0) | (r == records.length - 1 && !more ? 0x40 : 0) | (more ? 0x20 : 0)
                    | (shortRecord ? 0x10 : 0) | (withId ? 0x08 : 0) | (first ? records[r].getTnf() : NdefRecord.TNF_UNCHANGED));
                out.write(type.length);
                if (shortRecord) {
                    out.write(length);
                } else {
                    out.write(length >>> 24);
                    out.write(length >>> 16);
                    out.write(length >>> 8);
                    out.write(length);
                }
                if (withId) {
                    out.write(id.length);
                }
                out.write(type, 0, type.length);
                out.write(id, 0, id.length);
                out.write(payload, from, length);
                from = to;
            }
        }
        return out.toByteArray();
    }

    @Test
    void everyMessageComesBackFromItsBytesHoweverTheyAreWritten() throws Exception {
        for (int run = 0; run < RUNS; run++) {
            NdefMessage message = randomMessage();
            byte[] ours = message.toByteArray();
            assertEquals(ours.length, message.getByteArrayLength());
            assertEquals(message, new NdefMessage(ours), message + seed());
            byte[] other = writtenOtherwise(message);
            try {
                assertEquals(message, new NdefMessage(other), message + seed());
            } catch (FormatException e) {
                fail("refused " + qorv.testing.HexBytes.text(other) + ": " + e.getMessage() + seed());
            }
        }
    }

    @Test
    void randomAndMutatedBytesAreRefusedOnlyInWords() {
        int taken = 0;
        for (int run = 0; run < RUNS; run++) {
            byte[] bytes = random.nextBoolean() ? randomBytes(40) : mutated(randomMessage().toByteArray());
            NdefMessage message;
            try {
                message = new NdefMessage(bytes);
            } catch (FormatException e) {
                assertTrue(e.getMessage() != null && !e.getMessage().isEmpty());
                continue;
            } catch (RuntimeException e) {
                throw new AssertionError("not a FormatException for " + qorv.testing.HexBytes.text(bytes) + seed(), e);
            }
            taken++;
            try {
                assertEquals(message, new NdefMessage(message.toByteArray()), "taken, then written and taken again");
            } catch (FormatException e) {
                fail("our own bytes refused: " + e.getMessage() + seed());
            }
            for (NdefRecord record : message.getRecords()) {
                try {
                    record.toUri();
                    record.toText();
                    record.textLanguage();
                    record.toMimeType();
                } catch (FormatException e) {
                    assertNotNull(e.getMessage());
                }
            }
        }
        assertTrue(taken > RUNS / 20, "the mutations leave enough messages whole to read them: " + taken + seed());
    }

    byte[] mutated(byte[] bytes) {
        byte[] mutated = bytes.clone();
        switch (random.nextInt(4)) {
            case 0:
                if (mutated.length > 0) {
                    mutated[random.nextInt(mutated.length)] ^= (byte) (1 << random.nextInt(8));
                }
                return mutated;
            case 1:
                return Arrays.copyOf(mutated, random.nextInt(mutated.length + 1));
            case 2: {
                byte[] longer = Arrays.copyOf(mutated, mutated.length + 1 + random.nextInt(3));
                random.nextBytes(longer);
                System.arraycopy(mutated, 0, longer, 0, mutated.length);
                return longer;
            }
            default:
                return mutated;  // some whole messages among the broken ones
        }
    }

    @Test
    void urisAndTextsComeBackAsTheyWere() throws Exception {
        for (int run = 0; run < RUNS; run++) {
            String uri = PREFIX_HEADS[random.nextInt(PREFIX_HEADS.length)] + randomText(10);
            if (uri.isEmpty()) {
                continue;
            }
            assertEquals(uri, NdefRecord.createUri(uri).toUri(), seed());
            String text = randomText(30);
            boolean utf16 = random.nextBoolean();
            NdefRecord record = NdefRecord.createTextRecord("de-AT", text, utf16);
            assertEquals(text, record.toText(), seed());
            assertEquals("de-AT", record.textLanguage());
        }
    }

    @Test
    void theTlvAndTheDirectoryReadersRefuseOnlyInWords() throws Exception {
        for (int run = 0; run < RUNS; run++) {
            int areaBytes = 16 * (1 + random.nextInt(8));
            byte[] area = new byte[areaBytes];
            if (random.nextBoolean()) {
                random.nextBytes(area);
            } else {
                byte[] message = randomBytes(Math.min(40, areaBytes - NdefTlv.HEADER_BYTES));
                byte[] laid = NdefTlv.encode(message, areaBytes);
                System.arraycopy(laid, 0, area, 0, laid.length);
                NdefTlv.Place place = NdefTlv.locate(area, areaBytes, areaBytes);
                assertArrayEquals(message, Arrays.copyOfRange(area, place.start, place.start + place.length), seed());
                area[random.nextInt(areaBytes)] ^= (byte) (1 << random.nextInt(8));
            }
            int read = 16 * random.nextInt(areaBytes / 16 + 1);
            try {
                NdefTlv.Place place = NdefTlv.locate(area, read, areaBytes);
                if (place != null) {
                    assertTrue(place.start >= 0 && place.start + place.length <= Math.max(read, place.start), seed());
                }
                assertNotNull(NdefTlv.locate(area, areaBytes, areaBytes), "with everything read there is an answer");
            } catch (FormatException e) {
                assertNotNull(e.getMessage());
            }

            byte[] first = new byte[ApplicationDirectory.FIRST_PART_BYTES];
            random.nextBytes(first);
            byte[] second = new byte[ApplicationDirectory.SECOND_PART_BYTES];
            random.nextBytes(second);
            if (random.nextBoolean()) {
                first[0] = (byte) ApplicationDirectory.crc(first, 1, 31);
                second[0] = (byte) ApplicationDirectory.crc(second, 1, 47);
            }
            int generalPurposeByte = random.nextInt(256);
            try {
                ApplicationDirectory directory = ApplicationDirectory.parse(generalPurposeByte, first, second);
                assertArrayEquals(first, directory.firstPart(), "what is taken is written back the same" + seed());
                if (directory.version() == 2) {
                    assertArrayEquals(second, directory.secondPart(), seed());
                }
            } catch (FormatException e) {
                assertNotNull(e.getMessage());
            }
        }
    }
}
