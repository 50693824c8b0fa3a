package qorv.ndef;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static qorv.testing.NdefMessages.messageOf;

import java.util.Arrays;
import java.util.Optional;
import java.util.function.UnaryOperator;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import qorv.reader.AccessConditions;
import qorv.reader.Hex;
import qorv.reader.Key;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;
import qorv.reader.ReaderException;
import qorv.reader.ReaderStatus;
import qorv.reader.SectorTrailer;
import qorv.simulator.MemoryCardBuilder;
import qorv.simulator.SimulatedMemoryCard;
import qorv.simulator.SimulatedReader;
import qorv.simulator.junit.CardsInField;
import qorv.simulator.junit.SimulatedReaderExtension;

/**
 * Tags on simulated cards, as a user's tests use them: a card carrying a message built in code
 * (NdefCardImage through MemoryCardBuilder.content) and read by a program through the reader;
 * what a program wrote read back off the card directly; the image block for block what format
 * and writeMessage leave; the reference tag's image fixture, through the JUnit extension and
 * through QORV_SIM_CARD (which this test's run points at it).
 */
@ExtendWith(SimulatedReaderExtension.class)
class NdefCardImageTest {
    static final Key KEY_B = Key.parse("0123456789AB");
    static final Key FF = MemoryCard.DEFAULT_KEY;
    static final NdefMessage REFERENCE = new NdefMessage(NdefRecord.createUri("https://example.org"),
        NdefRecord.createTextRecord("en", "hello"));
    /** The reference message as npm's ndef package encodes it. */
    static final String REFERENCE_BYTES = "91010C55046578616D706C652E6F72675101085402656E68656C6C6F";
    static final int ONE_K_CAPACITY = 716;
    static final int FOUR_K_CAPACITY = 3356;

    /** A 1K or 4K card's image of the tag, made in code. */
    static byte[] tag(boolean fourK, NdefMessage message) {
        if (message == null) {
            return fourK ? NdefCardImage.fourK(KEY_B) : NdefCardImage.oneK(KEY_B);
        }
        return fourK ? NdefCardImage.fourK(KEY_B, message) : NdefCardImage.oneK(KEY_B, message);
    }

    static MemoryCardBuilder fresh(boolean fourK, String uid) {
        return fourK ? MemoryCardBuilder.fourK(uid) : MemoryCardBuilder.oneK(uid);
    }

    static byte[] block(byte[] image, int block) {
        return Arrays.copyOfRange(image, block * 16, block * 16 + 16);
    }

    /** The messages the tests lay: short, over several sectors, past sector 16 on a 4K card, as long as fits. */
    static NdefMessage[] messages(boolean fourK) {
        return fourK ? new NdefMessage[] {REFERENCE, messageOf(1000), messageOf(FOUR_K_CAPACITY)}
            : new NdefMessage[] {REFERENCE, messageOf(200), messageOf(ONE_K_CAPACITY)};
    }

    @Test
    void aCardBuiltInCodeCarriesItsMessageAndKeysForAProgramToRead() throws Exception {
        for (boolean fourK : new boolean[] {false, true}) {
            for (NdefMessage message : messages(fourK)) {
                String what = (fourK ? "4K, " : "1K, ") + message.getByteArrayLength() + " bytes";
                try (SimulatedReader simulated = SimulatedReader.attach()) {
                    SimulatedMemoryCard built = simulated.insert(fresh(fourK, "04A1B2C3").content(tag(fourK, message)));
                    MemoryCard card = simulated.open().findCard();
                    assertEquals("04A1B2C3", card.uidHex(), what);
                    assertEquals(fourK ? 0x18 : 0x08, card.sak(), "the builder's block 0 kept: " + what);
                    NdefCard tag = new NdefCard(card);
                    assertEquals(Optional.of(message), tag.readMessage(), what);
                    assertEquals(fourK ? FOUR_K_CAPACITY : ONE_K_CAPACITY, tag.capacity(), what);
                    for (int sector = 0; sector < built.sectors(); sector++) {
                        assertEquals(KEY_B, built.keyB(sector), "sector " + sector + ", " + what);
                    }
                }
            }
        }
    }

    @Test
    void aFormattedTagBuiltInCodeTakesAProgramsMessageWhichIsReadOffTheCardDirectly() throws Exception {
        for (boolean fourK : new boolean[] {false, true}) {
            for (NdefMessage message : messages(fourK)) {
                String what = (fourK ? "4K, " : "1K, ") + message.getByteArrayLength() + " bytes";
                try (SimulatedReader simulated = SimulatedReader.attach()) {
                    SimulatedMemoryCard built = simulated.insert(fresh(fourK, "04A1B2C3").content(tag(fourK, null)));
                    assertEquals(Optional.empty(), NdefCardImage.readMessage(built.image()), "formatted, no message");
                    new NdefCard(simulated.open().findCard()).writeMessage(message);  // the program under test
                    assertEquals(Optional.of(message), NdefCardImage.readMessage(built.image()), what);
                }
            }
        }
    }

    /**
     * A fresh card formatted and written by a program through the reader holds, block for block,
     * what the image made in code holds (block 0 aside, the maker's): the two cannot drift apart.
     * On a 4K card, sector 16 holds the directory's second part and the message passes over it.
     */
    @Test
    void theImageIsBlockForBlockWhatFormatAndWriteMessageLeave() throws Exception {
        for (boolean fourK : new boolean[] {false, true}) {
            NdefMessage[] messages = messages(fourK);
            for (NdefMessage message : new NdefMessage[] {null, messages[0], messages[1], messages[2]}) {
                String what = (fourK ? "4K, " : "1K, ") + (message == null ? "formatted only"
                    : message.getByteArrayLength() + " bytes");
                byte[] written;
                try (SimulatedReader simulated = SimulatedReader.attach()) {
                    SimulatedMemoryCard card = simulated.insert(fresh(fourK, "C25A197E"));
                    NdefCard tag = new NdefCard(simulated.open().findCard());
                    tag.format(KEY_B);
                    if (message != null) {
                        tag.writeMessage(message);
                    }
                    written = card.image();
                }
                byte[] image = tag(fourK, message);
                assertEquals(written.length, image.length, what);
                assertArrayEquals(new byte[16], block(image, 0), "block 0 is left to the card: " + what);
                for (int block = 1; block < written.length / 16; block++) {
                    assertEquals(Hex.format(block(written, block)), Hex.format(block(image, block)),
                        "block " + block + ", " + what);
                }
                if (fourK) {
                    assertArrayEquals(ApplicationDirectory.forNdef(40).secondPart(),
                        Arrays.copyOfRange(image, 64 * 16, 67 * 16), "sector 16: the directory, " + what);
                }
            }
        }
        // Past sector 16: sectors 1 to 15 hold 720 bytes of the area, the TLV's 4 and the message's
        // first 716; sector 17 (block 68) goes on with byte 716.
        byte[] message = messageOf(1000).toByteArray();
        byte[] image = NdefCardImage.fourK(KEY_B, messageOf(1000));
        assertArrayEquals(Arrays.copyOfRange(message, 716, 732), block(image, 68));
        assertArrayEquals(Arrays.copyOfRange(message, 700, 716), block(image, 62), "sector 15's last data block");
    }

    @Test
    void aMessageThatDoesNotFitIsRefusedInWordsBeforeAnyImageIsMade() {
        Object[][] cases = {
            {false, ONE_K_CAPACITY + 1, "the message has 717 bytes, more than a 1K card holds: 716 in 15 NDEF sectors"},
            {true, FOUR_K_CAPACITY + 1, "the message has 3357 bytes, more than a 4K card holds: 3356 in 38 NDEF sectors"},
        };
        for (Object[] c : cases) {
            NdefMessage tooLong = messageOf((Integer) c[1]);
            IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> tag((Boolean) c[0], tooLong));
            assertEquals(c[2], e.getMessage());
        }
    }

    /**
     * A card a phone could not read is refused in words by the direct look, as a program reading
     * it through the reader finds it refused: the same words, or the card's own refusal to let
     * key A read.
     */
    @Test
    void aTagAPhoneCouldNotReadIsRefusedByTheDirectLookAsThroughTheReader() throws Exception {
        SectorTrailer keyAChanged = new SectorTrailer(Key.parse("D3F7D3F7D3F8"), NdefLayout.NDEF_CONDITIONS, KEY_B);
        SectorTrailer readByKeyBOnly = new SectorTrailer(NdefCard.NDEF_KEY_A,
            AccessConditions.of(0b011, 0b011, 0b011, 0b011).withGeneralPurposeByte(0x40), KEY_B);
        Object[][] cases = {
            {"a fresh card", (UnaryOperator<MemoryCardBuilder>) card -> card,
                "sector 0 does not open with the directory's public key A, A0A1A2A3A4A5: the card holds no NDEF"
                + " directory (format lays one)"},
            {"sector 1's key A changed", (UnaryOperator<MemoryCardBuilder>) card -> card.content(tag(false, REFERENCE))
                .trailer(1, keyAChanged),
                "sector 1 does not open with NDEF's public key A, D3F7D3F7D3F7: the card is not laid out for NDEF as"
                + " its directory says"},
            {"the directory damaged", (UnaryOperator<MemoryCardBuilder>) card -> card.content(tag(false, REFERENCE))
                .block(1, Hex.parse("150103E103E103E103E103E103E103E1")),
                "the card's application directory in sector 0 is damaged: its CRC byte is 15, but its content gives 14"},
            {"sector 1 read by key B only", (UnaryOperator<MemoryCardBuilder>) card -> card
                .content(tag(false, REFERENCE)).trailer(1, readByKeyBOnly),
                "sector 1's access conditions, 0F 00 FF 40 (groups 011 011 011, trailer 011), do not let its public"
                + " key A read block 4: a phone could not read it"},
        };
        for (Object[] c : cases) {
            try (SimulatedReader simulated = SimulatedReader.attach()) {
                @SuppressWarnings("unchecked")
                UnaryOperator<MemoryCardBuilder> change = (UnaryOperator<MemoryCardBuilder>) c[1];
                SimulatedMemoryCard built = simulated.insert(change.apply(MemoryCardBuilder.oneK("04A1B2C3")));
                FormatException direct = assertThrows(FormatException.class,
                    () -> NdefCardImage.readMessage(built.image()), (String) c[0]);
                assertEquals(c[2], direct.getMessage(), (String) c[0]);
                NdefCard tag = new NdefCard(simulated.open().findCard());
                if (c[0].equals("sector 1 read by key B only")) {
                    ReaderException refused = assertThrows(ReaderException.class, tag::readMessage);
                    assertEquals(ReaderStatus.ACCESS_DENIED, refused.reason());
                } else {
                    assertEquals(c[2], assertThrows(FormatException.class, tag::readMessage).getMessage(), (String) c[0]);
                }
            }
        }
        IllegalArgumentException notAnImage = assertThrows(IllegalArgumentException.class,
            () -> NdefCardImage.readMessage(new byte[1040]));
        assertEquals("a card image is 1024 bytes (a 1K card) or 4096 (a 4K card), not 1040", notAnImage.getMessage());
    }

    /**
     * The fixture next to this class, a 1K tag of the reference message (the URI and the text
     * npm's ndef package encodes as REFERENCE_BYTES), as a test's card through the JUnit extension.
     */
    @Test
    @CardsInField(image = "reference-tag-1k.hex")
    void theReferenceTagFixtureIsACardForTheExtension(Reader reader, SimulatedMemoryCard card) throws Exception {
        NdefMessage read = new NdefCard(reader.findCard()).readMessage().get();
        assertEquals(REFERENCE, read);
        assertEquals(REFERENCE_BYTES, Hex.format(read.toByteArray()));
        assertEquals("04A1B2C3", card.uidHex());
        byte[] laid = NdefCardImage.oneK(FF, REFERENCE);
        byte[] fixture = card.image();
        for (int block = 1; block < 64; block++) {
            assertEquals(Hex.format(block(laid, block)), Hex.format(block(fixture, block)), "block " + block);
        }
    }

    /** The same fixture loaded by the simulated reader from QORV_SIM_CARD, as a program in a process of its own gets it. */
    @Test
    void theReferenceTagFixtureIsACardForTheSimulatedReadersSettings() throws Exception {
        String image = System.getenv("QORV_SIM_CARD");
        assertEquals("reference-tag-1k.hex", image == null ? null : image.substring(image.lastIndexOf('/') + 1),
            "QORV_SIM_CARD names the fixture");
        try (Reader reader = Reader.open(3)) {
            NdefCard tag = new NdefCard(reader.findCard());
            assertEquals(Optional.of(REFERENCE), tag.readMessage());
        }
    }
}
