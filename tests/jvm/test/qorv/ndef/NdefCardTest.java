package qorv.ndef;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static qorv.testing.HexBytes.bytes;
import static qorv.testing.HexBytes.text;
import static qorv.testing.MemoryCardImages.accessBytes;
import static qorv.testing.MemoryCardImages.block;
import static qorv.testing.MemoryCardImages.conditions;
import static qorv.testing.MemoryCardImages.firstBlock;
import static qorv.testing.MemoryCardImages.freshCard;
import static qorv.testing.MemoryCardImages.setBlock;
import static qorv.testing.MemoryCardImages.setTrailer;
import static qorv.testing.MemoryCardImages.trailerOf;
import static qorv.testing.NdefMessages.messageOf;

import java.io.ByteArrayOutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.Optional;
import org.junit.jupiter.api.Test;
import qorv.reader.AccessConditions;
import qorv.reader.Key;
import qorv.reader.KeyType;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;
import qorv.reader.SectorTrailer;
import qorv.testing.MemoryCardImages;

/**
 * Tags on the simulated reader's card, loaded from an image this test writes (QORV_SIM_CARD) and
 * saved back when the reader closes (QORV_SIM_SAVE=1), so that every byte the card ends with is
 * seen, keys B included.
 */
class NdefCardTest {
    static final Path CARD = Paths.get(System.getenv("QORV_SIM_CARD"));
    static final int PORT = 5;
    static final Key KEY_B = Key.parse("0123456789AB");

    interface OnCard {
        void run(NdefCard tag, MemoryCard card) throws Exception;
    }

    /** Loads {@code image} into the simulated reader, runs {@code session} on its card, and gives the card's bytes after. */
    static byte[] onCard(byte[] image, OnCard session) throws Exception {
        Files.write(CARD, image);
        try (Reader reader = Reader.open(PORT)) {
            MemoryCard card = reader.findCard();
            session.run(new NdefCard(card), card);
        }
        return Files.readAllBytes(CARD);
    }

    /** The NDEF sectors' data blocks in order, trailers and the directory's sectors left out. */
    static byte[] area(byte[] image) {
        ByteArrayOutputStream area = new ByteArrayOutputStream();
        for (int sector = 1; sector < MemoryCardImages.sectors(image); sector++) {
            if (sector != 16) {
                for (int block = firstBlock(sector); block < trailerOf(sector); block++) {
                    area.write(image, block * 16, 16);
                }
            }
        }
        return area.toByteArray();
    }

    @Test
    void aFreshCardIsFormattedAsOthersLayItAndHoldsNoMessage() throws Exception {
        for (int blocks : new int[] {64, 256}) {
            byte[] fresh = freshCard(blocks);
            int[] capacity = new int[1];
            byte[] formatted = onCard(fresh, (tag, card) -> {
                tag.format(KEY_B);
                assertEquals(Optional.empty(), tag.readMessage());
                capacity[0] = tag.capacity();
            });
            boolean large = blocks == 256;
            assertEquals(large ? 3356 : 716, capacity[0], "what phones report for these cards");
            assertArrayEquals(block(fresh, 0), block(formatted, 0), "the maker's block untouched");
            assertEquals("1401" + String.join("", java.util.Collections.nCopies(15, "03E1")),
                text(block(formatted, 1)) + text(block(formatted, 2)));
            String directoryTrailer = "A0A1A2A3A4A5787788" + (large ? "C2" : "C1") + "0123456789AB";
            assertEquals(directoryTrailer, text(block(formatted, 3)));
            for (int sector = 1; sector < MemoryCardImages.sectors(formatted); sector++) {
                if (large && sector == 16) {
                    assertEquals(directoryTrailer, text(block(formatted, trailerOf(16))));
                    assertEquals(text(ApplicationDirectory.forNdef(40).secondPart()),
                        text(block(formatted, 64)) + text(block(formatted, 65)) + text(block(formatted, 66)));
                    continue;
                }
                assertEquals("D3F7D3F7D3F77F0788400123456789AB", text(block(formatted, trailerOf(sector))), "sector " + sector);
                for (int b = firstBlock(sector); b < trailerOf(sector); b++) {
                    assertEquals(b == 4 ? "0300FE" + String.join("", java.util.Collections.nCopies(13, "00"))
                        : String.join("", java.util.Collections.nCopies(16, "00")), text(block(formatted, b)), "block " + b);
                }
            }
        }
    }

    /** The public table of a trailer's condition (C1 C2 C3, 0 to 7): which key may write its access bits. */
    static final String[] ACCESS_BITS_WRITTEN_BY = {"never", "A", "never", "B", "never", "B", "never", "never"};
    /** The conditions under which key B can be read, and so is no key. */
    static final java.util.List<Integer> KEY_B_READABLE = Arrays.asList(0, 1, 2);

    @Test
    void theTrailersWrittenLeaveKeyBAbleToRewriteThem() {
        // A data block's condition 000 lets keys A and B read and write it, 100 lets both read and
        // key B alone write it.
        byte[] directory = Arrays.copyOf(NdefLayout.DIRECTORY_CONDITIONS.bytes(), 3);
        byte[] ndef = Arrays.copyOf(NdefLayout.NDEF_CONDITIONS.bytes(), 3);
        assertArrayEquals(new int[] {4, 4, 4, 3}, conditions(directory));
        assertArrayEquals(new int[] {0, 0, 0, 3}, conditions(ndef));
        assertArrayEquals(directory, accessBytes(4, 4, 4, 3));
        assertArrayEquals(ndef, accessBytes(0, 0, 0, 3));
        for (byte[] access : new byte[][] {directory, ndef}) {
            int trailer = conditions(access)[3];
            assertEquals("B", ACCESS_BITS_WRITTEN_BY[trailer], text(access));
            assertFalse(KEY_B_READABLE.contains(trailer), "key B stays a key: " + text(access));
        }
        assertEquals("A", ACCESS_BITS_WRITTEN_BY[conditions(MemoryCardImages.TRANSPORT_ACCESS)[3]],
            "transport: key A writes");
        assertEquals("D3F7D3F7D3F77F0788400123456789AB", text(NdefLayout.ndefTrailer(KEY_B).bytes()));
        assertEquals("A0A1A2A3A4A5787788C20123456789AB",
            text(NdefLayout.directoryTrailer(ApplicationDirectory.forNdef(40), KEY_B).bytes()));
    }

    @Test
    void messagesOfEverySizeAreWrittenOverTheSectorsAndReadBack() throws Exception {
        for (int blocks : new int[] {64, 256}) {
            byte[] formatted = onCard(freshCard(blocks), (tag, card) -> tag.format(KEY_B));
            int capacity = blocks == 64 ? 716 : 3356;
            int[] sizes = {5, 20, 60, 200, 254, 255, 256, 300, capacity};
            for (int size : sizes) {
                NdefMessage message = size == 5 ? new NdefMessage(new NdefRecord(NdefRecord.TNF_UNKNOWN, null, null,
                    bytes("01 02"))) : messageOf(size);
                byte[] written = onCard(formatted, (tag, card) -> {
                    tag.writeMessage(message);
                    assertEquals(Optional.of(message), tag.readMessage(), "size " + size);
                });
                byte[] laid = NdefTlv.encode(message.toByteArray(), capacity + 4);
                assertArrayEquals(laid, Arrays.copyOf(area(written), laid.length), "the TLV over the sectors, size " + size);
                for (int sector = 0; sector < MemoryCardImages.sectors(written); sector++) {
                    assertArrayEquals(block(formatted, trailerOf(sector)), block(written, trailerOf(sector)),
                        "trailers untouched by a write");
                }
                if (blocks == 256) {
                    assertArrayEquals(Arrays.copyOfRange(formatted, 64 * 16, 67 * 16), Arrays.copyOfRange(written, 64 * 16,
                        67 * 16), "sector 16 holds the directory, passed over");
                }
            }
            NdefMessage tooLong = messageOf(capacity + 1);
            byte[] after = onCard(formatted, (tag, card) -> {
                FormatException e = assertThrows(FormatException.class, () -> tag.writeMessage(tooLong));
                assertEquals("the message has " + (capacity + 1) + " bytes, more than this card holds: " + capacity
                    + " in " + (blocks == 64 ? 15 : 38) + " NDEF sectors; nothing was written", e.getMessage());
            });
            assertArrayEquals(formatted, after);
        }
    }

    @Test
    void aCardLaidOutByAnotherImplementationIsRead() throws Exception {
        onCard(MemoryCardImages.ndefCardOfAnotherImplementation(), (tag, card) -> {
            ApplicationDirectory directory = tag.readDirectory();
            assertEquals(Arrays.asList(1), directory.sectorsOf(ApplicationDirectory.NDEF));
            NdefRecord[] records = tag.readMessage().get().getRecords();
            assertEquals(2, records.length);
            assertEquals("https://example.org", records[0].toUri());
            assertEquals("hello", records[1].toText());
            assertEquals("en", records[1].textLanguage());
            assertEquals(44, tag.capacity(), "one sector: 48 bytes less the TLV's 4");
        });
    }

    @Test
    void aCardWithoutADirectoryOrWithADamagedOneIsRefusedInWords() throws Exception {
        byte[] damaged = MemoryCardImages.ndefCardOfAnotherImplementation();
        damaged[16] = (byte) 0xC1;
        byte[] noDirectory = MemoryCardImages.ndefCardOfAnotherImplementation();
        noDirectory[3 * 16 + 9] = 0x69;
        byte[] twoOnASmallCard = MemoryCardImages.ndefCardOfAnotherImplementation();
        twoOnASmallCard[3 * 16 + 9] = (byte) 0xC2;
        byte[] noNdef = MemoryCardImages.ndefCardOfAnotherImplementation();
        setBlock(noNdef, 1, bytes("C5 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
        noNdef[16] = (byte) ApplicationDirectory.crc(Arrays.copyOfRange(noNdef, 16, 48), 1, 31);
        byte[] tlvTooLong = MemoryCardImages.ndefCardOfAnotherImplementation();
        tlvTooLong[4 * 16 + 1] = 0x30;
        Object[][] cases = {
            {freshCard(64), "sector 0 does not open with the directory's public key A, A0A1A2A3A4A5: the card holds no"
                + " NDEF directory (format lays one)"},
            {damaged, "the card's application directory in sector 0 is damaged: its CRC byte is C1, but its content gives C0"},
            {noDirectory, "the card has no application directory: the general-purpose byte of sector 0's trailer is 69,"
                + " its top bit clear (C1 or C2 when there is one)"},
            {twoOnASmallCard, "sector 0 announces a directory of version 2, which goes on in sector 16, but this card has"
                + " 16 sectors"},
            {noNdef, "the card's application directory gives no sector to NDEF (stored 03 E1)"},
        };
        for (Object[] c : cases) {
            byte[] after = onCard((byte[]) c[0], (tag, card) -> {
                FormatException e = assertThrows(FormatException.class, tag::readMessage);
                assertEquals(c[1], e.getMessage());
                assertThrows(FormatException.class, () -> tag.writeMessage(messageOf(20)));
            });
            assertArrayEquals((byte[]) c[0], after, "nothing written");
        }
        onCard(tlvTooLong, (tag, card) -> {
            FormatException e = assertThrows(FormatException.class, tag::readMessage);
            assertEquals("the TLV 03 at byte 0 of the NDEF sectors holds 48 bytes, past their end (they hold 48)",
                e.getMessage());
            tag.writeMessage(messageOf(20));
            assertEquals(messageOf(20), tag.readMessage().get(), "a message written over it mends it");
        });
    }

    @Test
    void formatRefusesACardNotInTransportStateUnlessGivenItsKeys() throws Exception {
        byte[] keyed = freshCard(64);
        byte[] ownKey = bytes("112233445566");
        setTrailer(keyed, 5, ownKey, MemoryCardImages.TRANSPORT_ACCESS, 0x69, ownKey);
        byte[] after = onCard(keyed, (tag, card) -> {
            FormatException e = assertThrows(FormatException.class, () -> tag.format(KEY_B));
            assertEquals("sector 5 opens with neither key A FFFFFFFFFFFF of a card in transport state, nor the new key"
                + " B as key B: give the card's keys; nothing was written", e.getMessage());
        });
        assertArrayEquals(keyed, after);
        byte[] formatted = onCard(keyed, (tag, card) -> tag.format(KEY_B, Key.of(ownKey)));
        assertEquals("D3F7D3F7D3F77F0788400123456789AB", text(block(formatted, trailerOf(5))));

        // A sector whose conditions let its key write no trailer is left alone, even with its key.
        byte[] locked = freshCard(64);
        setTrailer(locked, 9, MemoryCardImages.FF, accessBytes(0, 0, 0, 7), 0x69, MemoryCardImages.FF);
        byte[] untouched = onCard(locked, (tag, card) -> {
            FormatException e = assertThrows(FormatException.class, () -> tag.format(KEY_B));
            assertEquals("sector 9 opens with key A, but its access conditions, 77 87 88 69 (groups 000 000 000, trailer"
                + " 111), do not let key A write key A, the access bits or key B: format rewrites every data block and the"
                + " whole trailer, and leaves such a sector alone; nothing was written", e.getMessage());
        });
        assertArrayEquals(locked, untouched);
    }

    static final byte[] OWN_A = bytes("112233445566");
    static final byte[] OWN_B = bytes("665544332211");

    /**
     * Format takes a sector when its access conditions, read with the keys given, let a key that
     * opens it write every data block format clears and the whole trailer, whatever the
     * conditions; otherwise it says which key may not write what, and writes nothing.
     */
    @Test
    void formatJudgesEachSectorByWhatItsConditionsLetTheKeysWrite() throws Exception {
        String after = ": format rewrites every data block and the whole trailer, and leaves such a sector alone;"
            + " nothing was written";
        Object[][] cases = {
            // blocks, sector, conditions of groups 0-2 and the trailer, its key A and key B, the keys given,
            // the refusal (null: formatted)
            {64, 5, new int[] {0, 0, 0, 3}, OWN_A, OWN_B, new byte[][] {OWN_A, OWN_B}, null},
            {64, 5, new int[] {4, 3, 6, 3}, OWN_A, OWN_B, new byte[][] {OWN_B}, null},
            {64, 0, new int[] {7, 0, 0, 1}, MemoryCardImages.FF, MemoryCardImages.FF, new byte[][] {}, null},
            {256, 33, new int[] {3, 0, 4, 3}, OWN_A, OWN_B, new byte[][] {OWN_B}, null},
            {64, 5, new int[] {0, 0, 0, 3}, OWN_A, OWN_B, new byte[][] {OWN_A},
                "sector 5 opens with key A, but its access conditions, 7F 07 88 69 (groups 000 000 000, trailer 011),"
                + " do not let key A write key A, the access bits or key B" + after},
            {64, 5, new int[] {0, 0, 0, 4}, OWN_A, OWN_B, new byte[][] {OWN_A, OWN_B},
                "sector 5 opens with key A and key B, but its access conditions, F7 8F 00 69 (groups 000 000 000,"
                + " trailer 100), do not let key A write key A, the access bits or key B, nor key B write the access"
                + " bits" + after},
            {64, 5, new int[] {0, 0, 0, 5}, MemoryCardImages.FF, OWN_B, new byte[][] {OWN_B},
                "sector 5 opens with key A and key B, but its access conditions, F7 87 80 69 (groups 000 000 000,"
                + " trailer 101), do not let key A write key A, the access bits or key B, nor key B write key A or"
                + " key B" + after},
            {64, 5, new int[] {1, 0, 0, 1}, MemoryCardImages.FF, MemoryCardImages.FF, new byte[][] {},
                "sector 5 opens with key A, but its access conditions, FF 06 90 69 (groups 001 000 000, trailer 001),"
                + " do not let key A write block 20" + after},
            {256, 33, new int[] {0, 2, 0, 3}, OWN_A, OWN_B, new byte[][] {OWN_B},
                "sector 33 opens with key B, but its access conditions, 5F 07 8A 69 (groups 000 010 000, trailer"
                + " 011), do not let key B write blocks 149-153" + after},
        };
        for (Object[] c : cases) {
            int blocks = (Integer) c[0];
            int sector = (Integer) c[1];
            int[] groups = (int[]) c[2];
            byte[] image = freshCard(blocks);
            setTrailer(image, sector, (byte[]) c[3], accessBytes(groups[0], groups[1], groups[2], groups[3]), 0x69,
                (byte[]) c[4]);
            byte[][] given = (byte[][]) c[5];
            Key[] keys = new Key[given.length];
            for (int i = 0; i < given.length; i++) {
                keys[i] = Key.of(given[i]);
            }
            String refusal = (String) c[6];
            byte[] formatted = onCard(image, (tag, card) -> {
                if (refusal == null) {
                    tag.format(KEY_B, keys);
                    assertEquals(Optional.empty(), tag.readMessage());
                } else {
                    FormatException e = assertThrows(FormatException.class, () -> tag.format(KEY_B, keys));
                    assertEquals(refusal, e.getMessage());
                }
            });
            if (refusal != null) {
                assertArrayEquals(image, formatted, "nothing written: " + refusal);
                continue;
            }
            assertEquals(sector == 0 ? "A0A1A2A3A4A5787788C10123456789AB" : "D3F7D3F7D3F77F0788400123456789AB",
                text(block(formatted, trailerOf(sector))), "sector " + sector);
            assertArrayEquals(onCard(freshCard(blocks), (tag, card) -> tag.format(KEY_B)), formatted,
                "laid out as a fresh card is: sector " + sector);
        }
    }

    /**
     * Format's trailers go through the reader's guard: one that would freeze its sector (the
     * layout a tag made read-only gets, 07 8F 0F with condition 110; or condition 100, where key
     * B writes the keys and no key the access bits) is refused before anything is sent.
     */
    @Test
    void noTrailerFormatWritesCanFreezeItsSector() throws Exception {
        byte[] formatted = onCard(freshCard(64), (tag, card) -> tag.format(KEY_B));
        Object[][] cases = {
            {"078F0F43", "110"},
            {"F78F0040", "100"},
        };
        for (Object[] c : cases) {
            AccessConditions conditions = AccessConditions.fromBytes(bytes((String) c[0]));
            SectorTrailer trailer = new SectorTrailer(NdefCard.NDEF_KEY_A, conditions, KEY_B);
            byte[] after = onCard(formatted, (tag, card) -> {
                card.authenticate(KeyType.B, 3, KEY_B);
                IllegalArgumentException e =
                    assertThrows(IllegalArgumentException.class, () -> tag.writeTrailer(3, trailer));
                assertEquals("block 15, the trailer of sector 3: its trailer condition " + c[1] + " lets no key write the"
                    + " access bytes again, which would freeze the sector's conditions for good; nothing was sent"
                    + " (writeTrailerAllowingFreeze writes it on purpose)", e.getMessage());
            });
            assertArrayEquals(formatted, after, "nothing written: " + c[0]);
        }
    }

    @Test
    void aFormattedCardIsFormattedAgainWithItsKeyB() throws Exception {
        byte[] formatted = onCard(freshCard(256), (tag, card) -> tag.format(KEY_B));
        byte[] written = onCard(formatted, (tag, card) -> tag.writeMessage(messageOf(1000)));
        byte[] again = onCard(written, (tag, card) -> {
            tag.format(KEY_B);
            assertFalse(tag.readMessage().isPresent());
        });
        assertArrayEquals(formatted, again, "the message wiped, the layout as before");
        onCard(formatted, (tag, card) -> {
            FormatException e = assertThrows(FormatException.class, () -> tag.format(Key.parse("FFFFFFFFFFFF")));
            assertTrue(e.getMessage().startsWith("sector 0 opens with neither key A FFFFFFFFFFFF"), e.getMessage());
        });
    }

    @Test
    void aSectorMarkedReadOnlyIsNotWritten() throws Exception {
        byte[] readOnly = onCard(freshCard(64), (tag, card) -> tag.format(KEY_B));
        readOnly[trailerOf(2) * 16 + 9] = 0x43;
        byte[] after = onCard(readOnly, (tag, card) -> {
            tag.writeMessage(messageOf(40));  // sector 1 is enough
            FormatException e = assertThrows(FormatException.class, () -> tag.writeMessage(messageOf(60)));
            assertEquals("sector 2 is marked read-only (general-purpose byte 43); nothing was written", e.getMessage());
            assertEquals(messageOf(40), tag.readMessage().get());
        });
        byte[] future = readOnly.clone();
        future[trailerOf(1) * 16 + 9] = (byte) 0x80;
        onCard(future, (tag, card) -> {
            FormatException e = assertThrows(FormatException.class, () -> tag.writeMessage(messageOf(20)));
            assertEquals("sector 1 holds NDEF of mapping version 2.0 (general-purpose byte 80), which is not known;"
                + " nothing was written", e.getMessage());
        });
        assertEquals(messageOf(40), new NdefMessage(Arrays.copyOfRange(area(after), 4, 44)));
    }
}
