package qorv.ndef;

import java.io.ByteArrayOutputStream;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Optional;
import qorv.reader.AccessConditions;
import qorv.reader.Key;
import qorv.reader.MemoryCard;
import qorv.reader.SectorTrailer;

/**
 * Where NDEF lies on a memory card, over its blocks wherever they are: a card through the reader
 * ({@link NdefCard}) or a card image ({@link NdefCardImage}). Both lay out and read a card here,
 * so that an image made in code is, block for block, the card {@link NdefCard#format} and
 * {@link NdefCard#writeMessage} leave, and is read as {@link NdefCard#readMessage} reads a card.
 */
final class NdefLayout {
    /**
     * The directory sectors' conditions: keys A and B read the data blocks (100), key B alone
     * writes them and the whole trailer (011). The general-purpose byte is the directory's.
     */
    static final AccessConditions DIRECTORY_CONDITIONS = AccessConditions.of(0b100, 0b100, 0b100, 0b011);
    /**
     * The NDEF sectors': keys A and B read and write the data blocks (000), key B alone writes the
     * trailer (011); general-purpose byte 40: mapping version 1.0, read and write granted to all.
     */
    static final AccessConditions NDEF_CONDITIONS =
        AccessConditions.of(0b000, 0b000, 0b000, 0b011).withGeneralPurposeByte(0x40);
    /** The NDEF sectors' first bytes as format leaves them: an empty message's TLV, then the end. */
    static final byte[] EMPTY_AREA = {NdefTlv.MESSAGE, 0x00, (byte) NdefTlv.END};

    private NdefLayout() {
    }

    /** A card's blocks to read NDEF from. */
    interface Source {
        /** How many sectors the card has: 16 or 40. */
        int sectors();

        /**
         * Makes {@code sector}'s blocks readable as its public key A opens them, or says in words
         * why that key does not.
         */
        void open(int sector, Key keyA, String whose) throws FormatException;

        /** A block of the sector last opened. */
        byte[] readBlock(int block) throws FormatException;
    }

    /** A card's blocks to lay NDEF on, in the order they are laid. */
    interface Target {
        /** Makes {@code sector}'s data blocks and trailer writable. */
        void open(int sector);

        void writeBlock(int block, byte[] data);

        void writeTrailer(int sector, SectorTrailer trailer);
    }

    /** The trailer of the directory's sectors: its public key A, its conditions and version, the owner's key B. */
    static SectorTrailer directoryTrailer(ApplicationDirectory directory, Key keyB) {
        return new SectorTrailer(NdefCard.DIRECTORY_KEY_A,
            DIRECTORY_CONDITIONS.withGeneralPurposeByte(directory.generalPurposeByte()), keyB);
    }

    /** The trailer of an NDEF sector: its public key A, its conditions, the owner's key B. */
    static SectorTrailer ndefTrailer(Key keyB) {
        return new SectorTrailer(NdefCard.NDEF_KEY_A, NDEF_CONDITIONS, keyB);
    }

    /**
     * Lays a card of {@code sectors} sectors out for NDEF: every NDEF sector's data blocks, the
     * NDEF area's first bytes {@code areaStart} and zeros after them, then its trailer; then the
     * directory, sector 16's part (on a 4K card) before sector 0's, so that a card taken away
     * half-way shows no directory.
     *
     * @param areaStart at most the whole area: format's {@link #EMPTY_AREA}, or a message's TLV
     */
    static void lay(int sectors, Key keyB, byte[] areaStart, Target card) {
        ApplicationDirectory directory = ApplicationDirectory.forNdef(sectors);
        int at = 0;
        for (int sector : directory.sectorsOf(ApplicationDirectory.NDEF)) {
            card.open(sector);
            for (int block = MemoryCard.firstBlock(sector); block < MemoryCard.trailerOf(sector); block++) {
                byte[] data = new byte[MemoryCard.BLOCK_BYTES];
                if (at < areaStart.length) {
                    System.arraycopy(areaStart, at, data, 0, Math.min(MemoryCard.BLOCK_BYTES, areaStart.length - at));
                }
                at += MemoryCard.BLOCK_BYTES;
                card.writeBlock(block, data);
            }
            card.writeTrailer(sector, ndefTrailer(keyB));
        }
        byte[] second = directory.secondPart();
        if (second != null) {
            int sector = ApplicationDirectory.SECOND_SECTOR;
            card.open(sector);
            for (int i = 0; i < 3; i++) {
                card.writeBlock(MemoryCard.firstBlock(sector) + i, Arrays.copyOfRange(second, 16 * i, 16 * i + 16));
            }
            card.writeTrailer(sector, directoryTrailer(directory, keyB));
        }
        card.open(0);
        byte[] first = directory.firstPart();
        card.writeBlock(1, Arrays.copyOfRange(first, 0, 16));
        card.writeBlock(2, Arrays.copyOfRange(first, 16, 32));
        card.writeTrailer(0, directoryTrailer(directory, keyB));
    }

    /** The card's application directory, its CRC checked. */
    static ApplicationDirectory readDirectory(Source card) throws FormatException {
        card.open(0, NdefCard.DIRECTORY_KEY_A, "the directory's");
        byte[] first = concat(card.readBlock(1), card.readBlock(2));
        int generalPurposeByte = card.readBlock(MemoryCard.trailerOf(0))[9] & 0xFF;
        int version = ApplicationDirectory.versionOf(generalPurposeByte);
        byte[] second = null;
        if (version == 2) {
            if (card.sectors() <= ApplicationDirectory.SECOND_SECTOR) {
                throw new FormatException("sector 0 announces a directory of version 2, which goes on in sector 16,"
                    + " but this card has " + card.sectors() + " sectors");
            }
            int sector = ApplicationDirectory.SECOND_SECTOR;
            card.open(sector, NdefCard.DIRECTORY_KEY_A, "the directory's");
            int block = MemoryCard.firstBlock(sector);
            second = concat(card.readBlock(block), card.readBlock(block + 1), card.readBlock(block + 2));
        }
        return ApplicationDirectory.parse(generalPurposeByte, first, second);
    }

    /** The message the card holds, read from its NDEF sectors as far as the message goes; empty for none. */
    static Optional<NdefMessage> readMessage(Source card) throws FormatException {
        List<Integer> sectors = ndefSectors(readDirectory(card), card.sectors());
        int areaBytes = areaBytes(sectors);
        byte[] area = new byte[areaBytes];
        int read = 0;
        NdefTlv.Place place = null;
        for (int i = 0; place == null && i < sectors.size(); i++) {
            int sector = sectors.get(i);
            card.open(sector, NdefCard.NDEF_KEY_A, "NDEF's");
            for (int block = MemoryCard.firstBlock(sector); place == null && block < MemoryCard.trailerOf(sector);
                    block++) {
                System.arraycopy(card.readBlock(block), 0, area, read, MemoryCard.BLOCK_BYTES);
                read += MemoryCard.BLOCK_BYTES;
                place = NdefTlv.locate(area, read, areaBytes);
            }
        }
        if (place.length == 0) {
            return Optional.empty();
        }
        return Optional.of(new NdefMessage(Arrays.copyOfRange(area, place.start, place.start + place.length)));
    }

    /** The directory's NDEF sectors that a card of {@code cardSectors} has; at least one. */
    static List<Integer> ndefSectors(ApplicationDirectory directory, int cardSectors) throws FormatException {
        List<Integer> sectors = new ArrayList<>();
        for (int sector : directory.sectorsOf(ApplicationDirectory.NDEF)) {
            if (sector < cardSectors) {
                sectors.add(sector);
            }
        }
        if (sectors.isEmpty()) {
            throw new FormatException("the card's application directory gives no sector to "
                + ApplicationDirectory.describe(ApplicationDirectory.NDEF));
        }
        return sectors;
    }

    /** The data bytes of {@code sectors}, trailers left out: the NDEF area's length. */
    static int areaBytes(List<Integer> sectors) {
        int bytes = 0;
        for (int sector : sectors) {
            bytes += (MemoryCard.blocksIn(sector) - 1) * MemoryCard.BLOCK_BYTES;
        }
        return bytes;
    }

    /** The longest message an area of {@code areaBytes} holds: less the TLV's 4 bytes. */
    static int capacity(int areaBytes) {
        return Math.min(areaBytes - NdefTlv.HEADER_BYTES, NdefTlv.MOST_MESSAGE_BYTES);
    }

    /** Why a message of {@code messageBytes} is refused, when it is longer than the area holds; null when it fits. */
    static String tooLong(int messageBytes, List<Integer> sectors, String card) {
        int capacity = capacity(areaBytes(sectors));
        return messageBytes <= capacity ? null : "the message has " + messageBytes + " bytes, more than " + card
            + " holds: " + capacity + " in " + sectors.size() + " NDEF sectors";
    }

    private static byte[] concat(byte[]... blocks) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        for (byte[] block : blocks) {
            out.write(block, 0, block.length);
        }
        return out.toByteArray();
    }
}
