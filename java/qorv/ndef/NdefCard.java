package qorv.ndef;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.Optional;
import qorv.reader.AccessConditions;
import qorv.reader.Hex;
import qorv.reader.Key;
import qorv.reader.KeyType;
import qorv.reader.MemoryCard;
import qorv.reader.ReaderException;
import qorv.reader.ReaderStatus;
import qorv.reader.SectorTrailer;

/**
 * A memory card as phones read it: an application directory in sector 0 (and 16 on a 4K card)
 * naming the sectors that hold NDEF, and in those sectors' data blocks, trailers left out, the
 * message in a TLV ({@code 03}, its length, the message, {@code FE}). The directory's sectors open
 * with the public key A {@code A0A1A2A3A4A5}, the NDEF sectors with {@code D3F7D3F7D3F7}; key B,
 * the owner's, alone changes the directory and the trailers.
 *
 * <pre>{@code
 * try (Reader reader = Reader.open(1, 9600)) {
 *     NdefCard tag = new NdefCard(reader.findCard());
 *     tag.format(Key.parse("0123456789AB"));  // a card in transport state, once
 *     tag.writeMessage(new NdefMessage(NdefRecord.createUri("https://example.org")));
 *     NdefMessage message = tag.readMessage().get();
 * }
 * }</pre>
 */
public final class NdefCard {
    /** Key A of the directory's sectors, public: anyone reads the directory. */
    public static final Key DIRECTORY_KEY_A = Key.parse("A0A1A2A3A4A5");
    /** Key A of the NDEF sectors, public: anyone reads and writes the message. */
    public static final Key NDEF_KEY_A = Key.parse("D3F7D3F7D3F7");

    private final MemoryCard card;
    /** The card's blocks as NDEF reads them: each sector authenticated with its public key A. */
    private final NdefLayout.Source reading = new NdefLayout.Source() {
        @Override
        public int sectors() {
            return card.sectors();
        }

        @Override
        public void open(int sector, Key keyA, String whose) throws FormatException {
            NdefCard.this.open(sector, keyA, whose);
        }

        @Override
        public byte[] readBlock(int block) {
            return card.readBlock(block);
        }
    };

    /**
     * The NDEF view of a card; nothing is sent to it until a method is called.
     *
     * @param card the card, from {@link qorv.reader.Reader#findCard()}
     * @throws NullPointerException if {@code card} is null
     */
    public NdefCard(MemoryCard card) {
        if (card == null) {
            throw new NullPointerException("card is null");
        }
        this.card = card;
    }

    /**
     * The card's application directory, its CRC checked.
     *
     * @return the directory
     * @throws FormatException if the card has none (sector 0 does not open with the directory's
     *     public key, or its trailer says no directory), or it is damaged
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the card fails otherwise, or leaves
     */
    public ApplicationDirectory readDirectory() throws FormatException {
        return NdefLayout.readDirectory(reading);
    }

    /**
     * How long a message the card can hold: its NDEF sectors' data bytes less the TLV's 4.
     * A formatted 1K card holds 716 bytes, a 4K card 3356.
     *
     * @return the most bytes {@link NdefMessage#getByteArrayLength()} may give for {@link #writeMessage}
     * @throws FormatException if the card has no directory, a damaged one, or no NDEF sector
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the card fails otherwise, or leaves
     */
    public int capacity() throws FormatException {
        return NdefLayout.capacity(NdefLayout.areaBytes(ndefSectors()));
    }

    /**
     * The message the card holds, read from its NDEF sectors as far as the message goes.
     *
     * @return the message; empty when the card holds none (formatted, never written)
     * @throws FormatException if the card has no directory, a damaged one, or no NDEF sector, an
     *     NDEF sector does not open with the public key, or the TLV or the message is malformed
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the card fails otherwise, or leaves
     */
    public Optional<NdefMessage> readMessage() throws FormatException {
        return NdefLayout.readMessage(reading);
    }

    /**
     * Writes {@code message} over as many NDEF sectors as it needs, with the public key A. The
     * first block is written twice, first as an empty message, last as the message's start: a
     * card taken away half-way holds no message rather than a broken one.
     *
     * @param message the message
     * @throws NullPointerException if {@code message} is null
     * @throws FormatException if the card has no directory, a damaged one, or no NDEF sector, the
     *     message is longer than {@link #capacity()}, or a sector it needs does not open with the
     *     public key or is marked read-only; nothing is written then
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the card fails otherwise, or leaves
     */
    public void writeMessage(NdefMessage message) throws FormatException {
        if (message == null) {
            throw new NullPointerException("message is null");
        }
        byte[] bytes = message.toByteArray();
        List<Integer> sectors = ndefSectors();
        int areaBytes = NdefLayout.areaBytes(sectors);
        String tooLong = NdefLayout.tooLong(bytes.length, sectors, "this card");
        if (tooLong != null) {
            throw new FormatException(tooLong + "; nothing was written");
        }
        byte[] tlv = NdefTlv.encode(bytes, areaBytes);
        List<Integer> blocks = new ArrayList<>();
        for (int sector : sectors) {
            if (blocks.size() * MemoryCard.BLOCK_BYTES >= tlv.length) {
                break;
            }
            checkWritable(sector);
            for (int block = MemoryCard.firstBlock(sector); block < MemoryCard.trailerOf(sector); block++) {
                blocks.add(block);
            }
        }
        // The first block as an empty message, the rest, then the first block as the message's start.
        int count = tlv.length / MemoryCard.BLOCK_BYTES;
        byte[][] contents = new byte[count + 1][];
        int[] order = new int[count + 1];
        contents[0] = Arrays.copyOf(NdefTlv.encode(new byte[0], areaBytes), MemoryCard.BLOCK_BYTES);
        for (int i = 1; i <= count; i++) {
            order[i] = i % count;
            int from = order[i] * MemoryCard.BLOCK_BYTES;
            contents[i] = Arrays.copyOfRange(tlv, from, from + MemoryCard.BLOCK_BYTES);
        }
        int opened = -1;
        for (int i = 0; i <= count; i++) {
            int block = blocks.get(order[i]);
            if (MemoryCard.sectorOf(block) != opened) {
                opened = MemoryCard.sectorOf(block);
                card.authenticate(KeyType.A, opened, NDEF_KEY_A);
            }
            card.writeBlock(block, contents[i]);
        }
    }

    /** The sector opens with NDEF's public key A, and its general-purpose byte lets anyone write a message. */
    private void checkWritable(int sector) throws FormatException {
        open(sector, NDEF_KEY_A, "NDEF's");
        int generalPurposeByte = card.readBlock(MemoryCard.trailerOf(sector))[9] & 0xFF;
        if (generalPurposeByte >> 6 != 1) {
            throw new FormatException(String.format(Locale.ROOT, "sector %d holds NDEF of mapping version %d.%d"
                + " (general-purpose byte %02X), which is not known; nothing was written", sector,
                generalPurposeByte >> 6, generalPurposeByte >> 4 & 3, generalPurposeByte));
        }
        if ((generalPurposeByte & 0x03) != 0) {
            throw new FormatException(String.format(Locale.ROOT, "sector %d is marked read-only (general-purpose"
                + " byte %02X); nothing was written", sector, generalPurposeByte));
        }
    }

    /**
     * Lays the card out for NDEF, as phones and other formatters do: the directory in sector 0
     * (and 16 on a 4K card) naming every other sector as NDEF, an empty message in sector 1;
     * every data block of those sectors cleared. Trailers: the directory's
     * {@code A0A1A2A3A4A5 787788 C1} (or {@code C2} on a 4K card) then key B, the NDEF
     * sectors' {@code D3F7D3F7D3F7 7F0788 40} then key B: keys A and B read, key A writes the
     * message, key B alone writes the directory and the trailers. Every trailer goes through
     * {@link MemoryCard#writeTrailer}, which sends none that would lock or freeze its sector.
     *
     * <p>Before anything is written, each sector must open with a key its access conditions let
     * write every data block format clears (block 0 aside) and all three parts of the trailer:
     * key A {@code FFFFFFFFFFFF} of a card in transport state, or one of {@code cardKeys} (tried
     * as key A, then as key B), or {@code keyB} as key B; a card laid out for NDEF with
     * {@code keyB} is so formatted again. Otherwise nothing is written.
     * The NDEF sectors are written first and the directory last, so that a card taken away
     * half-way shows no directory, and formatting it again finishes the work.
     *
     * @param keyB the key B to give every sector: keep it, it alone rewrites the trailers later
     * @param cardKeys the card's keys, when it is not in transport state
     * @throws NullPointerException if {@code keyB}, {@code cardKeys} or one of them is null
     * @throws FormatException if a sector opens with none of the keys, or its access conditions
     *     let none of those that open it write what format writes; nothing is written then
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the card fails otherwise, or leaves
     */
    public void format(Key keyB, Key... cardKeys) throws FormatException {
        if (keyB == null) {
            throw new NullPointerException("keyB is null");
        }
        if (cardKeys == null) {
            throw new NullPointerException("cardKeys is null");
        }
        List<Opener> openers = new ArrayList<>();
        openers.add(new Opener(KeyType.A, MemoryCard.DEFAULT_KEY));
        for (Key key : cardKeys) {
            if (key == null) {
                throw new NullPointerException("a key of cardKeys is null");
            }
            openers.add(new Opener(KeyType.A, key));
            openers.add(new Opener(KeyType.B, key));
        }
        openers.add(new Opener(KeyType.B, keyB));
        int sectors = card.sectors();
        Opener[] writers = new Opener[sectors];
        for (int sector = 0; sector < sectors; sector++) {
            writers[sector] = writer(sector, openers, cardKeys.length > 0);
        }
        NdefLayout.lay(sectors, keyB, NdefLayout.EMPTY_AREA, new NdefLayout.Target() {
            @Override
            public void open(int sector) {
                writers[sector].open(card, sector);
            }

            @Override
            public void writeBlock(int block, byte[] data) {
                card.writeBlock(block, data);
            }

            @Override
            public void writeTrailer(int sector, SectorTrailer trailer) {
                NdefCard.this.writeTrailer(sector, trailer);
            }
        });
    }

    /**
     * Writes a trailer, the one place this class does: through the reader's guard, so that no
     * trailer it writes can lock or freeze its sector.
     */
    void writeTrailer(int sector, SectorTrailer trailer) {
        card.writeTrailer(sector, trailer);
    }

    /** A key and the key type to try it as. */
    private static final class Opener {
        final KeyType type;
        final Key key;

        Opener(KeyType type, Key key) {
            this.type = type;
            this.key = key;
        }

        void open(MemoryCard card, int sector) {
            card.authenticate(type, sector, key);
        }
    }

    /**
     * The first of {@code openers} that opens {@code sector} and whose key type its access
     * conditions let write what format writes there.
     */
    private Opener writer(int sector, List<Opener> openers, boolean keysGiven) throws FormatException {
        AccessConditions conditions = null;
        String[] barred = new String[2];  // by key type: what that key may not write, when it opened the sector
        for (Opener opener : openers) {
            byte[] trailer;
            try {
                opener.open(card, sector);
                trailer = card.readBlock(MemoryCard.trailerOf(sector));
            } catch (ReaderException e) {
                if (e.reason() == ReaderStatus.AUTHENTICATION_FAILED || e.operation().equals("qo_read")) {
                    continue;  // another key may open it, or read its trailer
                }
                throw e;
            }
            try {
                conditions = AccessConditions.fromTrailer(trailer);
            } catch (IllegalArgumentException e) {
                throw new FormatException("sector " + sector + " opens with key " + opener.type + ", but its "
                    + e.getMessage() + "; format leaves it alone; nothing was written");
            }
            String notWritable = barred(sector, conditions, opener.type);
            if (notWritable == null) {
                return opener;
            }
            barred[opener.type.ordinal()] = notWritable;
        }
        if (conditions != null) {
            List<String> keys = new ArrayList<>();
            List<String> refusals = new ArrayList<>();
            for (KeyType type : KeyType.values()) {
                if (barred[type.ordinal()] != null) {
                    keys.add("key " + type);
                    refusals.add((refusals.isEmpty() ? "do not let key " : "nor key ") + type + " write "
                        + barred[type.ordinal()]);
                }
            }
            throw new FormatException("sector " + sector + " opens with " + String.join(" and ", keys) + ", but its"
                + " access conditions, " + conditions + ", " + String.join(", ", refusals) + ": format rewrites"
                + " every data block and the whole trailer, and leaves such a sector alone; nothing was written");
        }
        throw new FormatException("sector " + sector + " opens with neither key A FFFFFFFFFFFF of a card in"
            + " transport state" + (keysGiven ? " nor any key given (as key A or key B)" : "") + ", nor the new key B"
            + " as key B: " + (keysGiven ? "its keys are others" : "give the card's keys") + "; nothing was written");
    }

    /**
     * What of the blocks format writes in {@code sector} (every data block but block 0) and of
     * its trailer's parts {@code conditions} do not let {@code key} write, such as "block 37,
     * the access bits or key B"; null when it may write them all.
     */
    private static String barred(int sector, AccessConditions conditions, KeyType key) {
        List<Integer> blocks = new ArrayList<>();
        for (int block = Math.max(1, MemoryCard.firstBlock(sector)); block < MemoryCard.trailerOf(sector); block++) {
            if (!conditions.dataRights(AccessConditions.groupOf(block)).write().allows(key)) {
                blocks.add(block);
            }
        }
        List<String> parts = new ArrayList<>();
        int i = 0;
        while (i < blocks.size()) {
            int run = 1;
            while (i + run < blocks.size() && blocks.get(i + run) == blocks.get(i) + run) {
                run++;
            }
            parts.add(run == 1 ? "block " + blocks.get(i) : "blocks " + blocks.get(i) + "-" + blocks.get(i + run - 1));
            i += run;
        }
        AccessConditions.TrailerRights trailer = conditions.trailerRights();
        if (!trailer.writeKeyA().allows(key)) {
            parts.add("key A");
        }
        if (!trailer.writeAccessBits().allows(key)) {
            parts.add("the access bits");
        }
        if (!trailer.writeKeyB().allows(key)) {
            parts.add("key B");
        }
        if (parts.isEmpty()) {
            return null;
        }
        String last = parts.remove(parts.size() - 1);
        return parts.isEmpty() ? last : String.join(", ", parts) + " or " + last;
    }

    /** The NDEF sectors the card's directory names that this card has. */
    private List<Integer> ndefSectors() throws FormatException {
        return NdefLayout.ndefSectors(readDirectory(), card.sectors());
    }

    /** Authenticates {@code sector} with a public key A; a refusal of the key is said as what it means for NDEF. */
    private void open(int sector, Key key, String whose) throws FormatException {
        try {
            card.authenticate(KeyType.A, sector, key);
        } catch (ReaderException e) {
            if (e.reason() != ReaderStatus.AUTHENTICATION_FAILED) {
                throw e;
            }
            throw new FormatException(notOpened(sector, key, whose));
        }
    }

    /** What it means for NDEF that {@code sector} does not open with its public key A. */
    static String notOpened(int sector, Key key, String whose) {
        return "sector " + sector + " does not open with " + whose + " public key A, " + Hex.format(key.bytes()) + ": "
            + (sector == 0 ? "the card holds no NDEF directory (format lays one)"
            : "the card is not laid out for NDEF as its directory says");
    }
}
