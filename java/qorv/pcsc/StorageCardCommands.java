package qorv.pcsc;

import java.util.Arrays;
import qorv.reader.AccessConditions;
import qorv.reader.KeyType;
import qorv.reader.MemoryCard;
import qorv.reader.ReaderException;
import qorv.reader.SectorTrailer;

/**
 * The storage-card pseudo-APDUs of PC/SC readers (PC/SC Part 3 and its Amendment 1), carried out
 * on the memory card:
 * FF CA 00 00 Le (UID), FF 82 00|20 key-number 06 key (load keys), FF 86 00 00 05 01 block(2)
 * type key-number (general authenticate; type 60 key A, 61 key B), FF 88 block(2) type
 * key-number (authenticate), FF B0 block(2) Le (read binary: Le 16, or a multiple of 16 for
 * blocks of one sector), FF D6 block(2) Lc data (update binary, 16 bytes a block), FF C2 00 03 Lc
 * A0|A1 (80 block, 81 amount least significant byte first) 00 (Amendment 1's increment and
 * decrement, answered with the error status C0 03 XX SW1 SW2), and the value-block commands many
 * contactless readers add: FF B1 block(2) 04 (read a value), FF D7 block(2) 05 op value (op 00
 * store, 01 increment, 02 decrement; the value 4 bytes, most significant first), FF D7
 * source(2) 02 03 target (copy a value block).
 * Key numbers are those common readers use: 00 to 20, 60 and 61, each a slot of its own.
 * Status words, PC/SC Part 3's where it names one: 9000 done, 6282 fewer bytes than Le, 6300 the card
 * refused (a wrong key, the access conditions), 6383 reader key not supported, 6385 secured
 * transmission not supported, 6388 key number not valid (load keys), 6389 key length not correct,
 * 6700 wrong length, 6982 security status not satisfied (the block's sector not authenticated),
 * 6984 reference key not usable (no key loaded under that number), 6986 key type not known
 * (authenticate) or no memory card, 6988 key number not valid (authenticate), 6A80 an amount out
 * of range, or a trailer whose access bytes disagree with their inverted copies (update binary:
 * nothing is written, the session goes on), 6A81 not supported, 6A82 no such block, 6Cxx Le
 * should be xx, 6E00 not class FF.
 *
 * <p>Written once for every door to PC/SC: the javax.smartcardio provider and the virtual reader
 * served to pcscd. The keys loaded stay in their slots when the card changes, as a reader keeps
 * them in its own memory; which sector is authenticated is known as a reader knows it.
 */
public final class StorageCardCommands {
    /** The highest key number of the block that starts at 00; 60 and 61 are slots as well. */
    static final int LAST_NUMBERED_SLOT = 0x20;

    /** The storage-card ATR's fixed part: initial bytes, then the RID and standard 03. */
    private static final byte[] ATR_PREFIX = {0x3B, (byte) 0x8F, (byte) 0x80, 0x01, (byte) 0x80, 0x4F,
        0x0C, (byte) 0xA0, 0x00, 0x00, 0x03, 0x06, 0x03};

    private MemoryCard memory;
    private final byte[][] keys = new byte[256][];
    /** The sector the card last authenticated, or -1 when its session has none. */
    private int authenticatedSector = -1;

    /**
     * Commands for {@code memory}, or for no card (null).
     *
     * @param memory the memory card, or null for none
     */
    public StorageCardCommands(MemoryCard memory) {
        this.memory = memory;
    }

    /**
     * Carries out later commands on {@code card} (null: none), keeping the loaded keys.
     *
     * @param card the memory card, or null for none
     */
    public void useCard(MemoryCard card) {
        if (card != memory) {
            authenticatedSector = -1;
        }
        this.memory = card;
    }

    /** Whether {@code number} names a key slot: 00 to 20, 60 and 61. */
    static boolean isKeyNumber(int number) {
        return number <= LAST_NUMBERED_SLOT || number == 0x60 || number == 0x61;
    }

    /**
     * Whether a response is the card's refusal, which ends its session: 6300, or 6982 for a
     * sector not authenticated (in Amendment 1's answers, the status word that follows the error
     * status).
     *
     * @param response a response of {@link #process}
     * @return whether it refuses
     */
    public static boolean refused(byte[] response) {
        int sw = response.length < 2 ? 0 : (response[response.length - 2] & 0xFF) << 8 | (response[response.length - 1] & 0xFF);
        return sw == 0x6300 || sw == 0x6982;
    }

    /**
     * The ATR PC/SC readers give a storage card: the fixed part, the card name (00 01 for a 1K
     * card, 00 02 for a 4K card), four zero bytes and the check byte (the XOR of every byte after
     * the first).
     *
     * @param card the memory card, or null for none
     * @return the ATR's bytes
     */
    public static byte[] atr(MemoryCard card) {
        byte[] atr = Arrays.copyOf(ATR_PREFIX, ATR_PREFIX.length + 7);
        atr[ATR_PREFIX.length + 1] = (byte) (card != null && card.blocks() == 256 ? 0x02 : 0x01);
        byte check = 0;
        for (int i = 1; i < atr.length - 1; i++) {
            check ^= atr[i];
        }
        atr[atr.length - 1] = check;
        return atr;
    }

    private static byte[] sw(int sw) {
        return new byte[] {(byte) (sw >> 8), (byte) sw};
    }

    private static byte[] withSw(byte[] data, int sw) {
        byte[] response = Arrays.copyOf(data, data.length + 2);
        response[data.length] = (byte) (sw >> 8);
        response[data.length + 1] = (byte) sw;
        return response;
    }

    /**
     * Carries out one pseudo-APDU and returns the response: data, then SW1 SW2.
     *
     * @param apdu the pseudo-APDU
     * @return the response: its data, then SW1 SW2
     */
    public byte[] process(byte[] apdu) {
        if (apdu.length < 4) {
            return sw(0x6700);
        }
        if ((apdu[0] & 0xFF) != 0xFF) {
            return sw(0x6E00);  // a memory card speaks no APDUs of its own
        }
        if (memory == null) {
            return sw(0x6986);
        }
        int ins = apdu[1] & 0xFF;
        int p1 = apdu[2] & 0xFF;
        int p2 = apdu[3] & 0xFF;
        int address = p1 << 8 | p2;
        if (ins == 0x88) {  // AUTHENTICATE (the older form): P1 P2 the block, then type and slot, no Lc
            return apdu.length == 6 ? authenticateSafely(address, apdu[4] & 0xFF, apdu[5] & 0xFF) : sw(0x6700);
        }
        // Short APDUs: header; header Le; header Lc data; header Lc data Le.
        int lc = apdu.length > 5 ? apdu[4] & 0xFF : 0;
        if (apdu.length > 5 && apdu.length != 5 + lc && apdu.length != 6 + lc) {
            return sw(0x6700);
        }
        byte[] data = Arrays.copyOfRange(apdu, apdu.length > 5 ? 5 : 4, apdu.length > 5 ? 5 + lc : 4);
        int le = apdu.length == 5 ? apdu[4] & 0xFF : apdu.length == 6 + lc && lc > 0 ? apdu[apdu.length - 1] & 0xFF : -1;
        try {
            switch (ins) {
                case 0xCA:  // GET DATA: P1 00 the UID; the ATS (P1 01) is not available
                    if (p1 != 0x00 || p2 != 0x00) {
                        return sw(0x6A81);
                    }
                    return withLength(memory.uid(), le);
                case 0x82:  // LOAD KEYS: P1 the key structure, 00 (volatile) or 20 (non-volatile); P2 the key number
                    if ((p1 & 0x80) != 0) {
                        return sw(0x6383);  // a reader key
                    }
                    if ((p1 & 0x40) != 0) {
                        return sw(0x6385);  // secured transmission
                    }
                    if ((p1 & ~0x20) != 0) {
                        return sw(0x6A81);
                    }
                    if (!isKeyNumber(p2)) {
                        return sw(0x6388);
                    }
                    if (data.length != 6) {
                        return sw(0x6389);
                    }
                    keys[p2] = data;
                    return sw(0x9000);
                case 0x86:  // GENERAL AUTHENTICATE: 01, block (most significant byte first), type, slot
                    if (data.length != 5 || data[0] != 0x01) {
                        return sw(0x6700);
                    }
                    return authenticate((data[1] & 0xFF) << 8 | (data[2] & 0xFF), data[3] & 0xFF, data[4] & 0xFF);
                case 0xB0:  // READ BINARY: Le 16 (or 0) one block, a multiple of 16 that many
                    return read(address, le);
                case 0xD6:  // UPDATE BINARY: 16 bytes a block, blocks of one sector
                    if (data.length == 0 || data.length % MemoryCard.BLOCK_BYTES != 0) {
                        return sw(0x6700);
                    }
                    int count = data.length / MemoryCard.BLOCK_BYTES;
                    if (!inOneSector(address, count)) {
                        return sw(0x6A82);
                    }
                    int trailer = MemoryCard.trailerOf(MemoryCard.sectorOf(address));
                    boolean reachesTrailer = address + count - 1 == trailer;
                    byte[] trailerBytes = reachesTrailer ? Arrays.copyOfRange(data, data.length - 16, data.length) : null;
                    if (reachesTrailer && !AccessConditions.consistent(Arrays.copyOfRange(trailerBytes, 6, 9))) {
                        return sw(0x6A80);  // bytes that would lock the sector never reach the card
                    }
                    return onTheCard(address, () -> {
                        for (int i = 0; i < count; i++) {
                            int block = address + i;
                            if (block == trailer) {
                                // A reader lets a program freeze a sector's conditions, as the card does.
                                memory.writeTrailerAllowingFreeze(MemoryCard.sectorOf(block),
                                    SectorTrailer.fromBytes(trailerBytes));
                            } else {
                                memory.writeBlock(block, Arrays.copyOfRange(data, 16 * i, 16 * i + 16));
                            }
                        }
                        return sw(0x9000);
                    });
                case 0xB1:  // READ VALUE: the value block's value, most significant byte first
                    if (address >= memory.blocks()) {
                        return sw(0x6A82);
                    }
                    if (le != 0 && le != 4) {
                        return sw(0x6C04);
                    }
                    return onTheCard(address, () -> {
                        int value = memory.readValue(address);
                        return withSw(new byte[] {(byte) (value >> 24), (byte) (value >> 16), (byte) (value >> 8), (byte) value},
                            0x9000);
                    });
                case 0xD7:  // VALUE BLOCK OPERATION: 05 op value (store, increment, decrement), 02 03 target (copy)
                    return valueOperation(address, data);
                case 0xC2:  // Amendment 1: FF C2 00 03 is increment and decrement; the other functions are not here
                    return p1 == 0x00 && p2 == 0x03 ? incrementOrDecrement(data) : sw(0x6A81);
                default:
                    return sw(0x6A81);
            }
        } catch (ReaderException e) {
            authenticatedSector = -1;  // the card refused: its session is over
            return sw(0x6300);
        }
    }

    /** A command that reaches the card's blocks. */
    private interface BlockCommand {
        byte[] run();
    }

    /**
     * Runs {@code command} on {@code block}'s sector. A refusal ends the card's session; it is
     * 6982 when that sector was not authenticated, 6300 (the access conditions) when it was.
     */
    private byte[] onTheCard(int block, BlockCommand command) {
        try {
            return command.run();
        } catch (ReaderException e) {
            boolean authenticated = authenticatedSector == MemoryCard.sectorOf(block);
            authenticatedSector = -1;
            return sw(authenticated ? 0x6300 : 0x6982);
        }
    }

    /** Data for an Le: all of it for 0 (or none), 6Cxx when fewer are asked, 6282 when more. */
    private static byte[] withLength(byte[] data, int le) {
        if (le <= 0 || le == data.length) {
            return withSw(data, 0x9000);
        }
        return le < data.length ? sw(0x6C00 | data.length) : withSw(data, 0x6282);
    }

    private boolean inOneSector(int block, int count) {
        int last = block + count - 1;
        return block < memory.blocks() && last < memory.blocks()
            && MemoryCard.sectorOf(block) == MemoryCard.sectorOf(last);
    }

    private byte[] read(int block, int le) {
        int count = le <= 0 ? 1 : le / MemoryCard.BLOCK_BYTES;
        if (le > 0 && le % MemoryCard.BLOCK_BYTES != 0) {
            return sw(0x6C10);  // a block is 16 bytes
        }
        if (!inOneSector(block, count)) {
            return sw(0x6A82);
        }
        return onTheCard(block, () -> {
            byte[] blocks = new byte[count * MemoryCard.BLOCK_BYTES];
            for (int i = 0; i < count; i++) {
                System.arraycopy(memory.readBlock(block + i), 0, blocks, i * MemoryCard.BLOCK_BYTES, MemoryCard.BLOCK_BYTES);
            }
            return withSw(blocks, 0x9000);
        });
    }

    private byte[] valueOperation(int block, byte[] data) {
        if (block >= memory.blocks()) {
            return sw(0x6A82);
        }
        if (data.length == 5) {
            int value = (data[1] & 0xFF) << 24 | (data[2] & 0xFF) << 16 | (data[3] & 0xFF) << 8 | (data[4] & 0xFF);
            switch (data[0]) {
                case 0x00:
                    return onTheCard(block, () -> {
                        memory.initValue(block, value);
                        return sw(0x9000);
                    });
                case 0x01:
                case 0x02:
                    if (value < 0) {
                        return sw(0x6A80);  // an amount is not negative
                    }
                    return onTheCard(block, () -> changeValue(data[0] == 0x01, block, value));
                default:
                    return sw(0x6A81);
            }
        }
        if (data.length == 2 && data[0] == 0x03) {
            int target = data[1] & 0xFF;
            if (target >= memory.blocks()) {
                return sw(0x6A82);
            }
            return onTheCard(block, () -> {
                memory.restore(block);
                memory.transfer(target);
                return sw(0x9000);
            });
        }
        return sw(0x6700);
    }

    private byte[] changeValue(boolean increment, int block, int amount) {
        if (increment) {
            memory.increment(block, amount);
        } else {
            memory.decrement(block, amount);
        }
        memory.transfer(block);
        return sw(0x9000);
    }

    /**
     * Amendment 1's answer: the error status data object (C0 03, the number of the data object at
     * fault or 00 for the command as a whole, and the status word), then the same status word.
     */
    private static byte[] errorStatus(int dataObject, int sw) {
        return new byte[] {(byte) 0xC0, 0x03, (byte) dataObject, (byte) (sw >> 8), (byte) sw, (byte) (sw >> 8), (byte) sw};
    }

    /**
     * FF C2 00 03: one data object, A0 (increment) or A1 (decrement), holding 80 the block (1 or 2
     * bytes, most significant first) and 81 the amount (1 to 4 bytes, least significant first).
     */
    private byte[] incrementOrDecrement(byte[] data) {
        if (data.length < 2 || (data[1] & 0xFF) > 0x7F || data.length < 2 + (data[1] & 0xFF)) {
            return errorStatus(0x00, 0x6700);
        }
        int tag = data[0] & 0xFF;
        if (tag != 0xA0 && tag != 0xA1) {
            return errorStatus(0x01, 0x6A81);
        }
        if (data.length > 2 + (data[1] & 0xFF)) {
            return errorStatus(0x02, 0x6A81);  // one increment or decrement at a time
        }
        long block = -1;
        long amount = -1;
        for (int i = 2; i < data.length; ) {
            if (i + 2 > data.length || (data[i + 1] & 0xFF) > 0x7F || i + 2 + (data[i + 1] & 0xFF) > data.length) {
                return errorStatus(0x01, 0x6700);
            }
            int inner = data[i] & 0xFF;
            int length = data[i + 1] & 0xFF;
            if (inner == 0x80 && block < 0 && length >= 1 && length <= 2) {
                block = 0;
                for (int k = 0; k < length; k++) {
                    block = block << 8 | (data[i + 2 + k] & 0xFF);
                }
            } else if (inner == 0x81 && amount < 0 && length >= 1 && length <= 4) {
                amount = 0;
                for (int k = length - 1; k >= 0; k--) {
                    amount = amount << 8 | (data[i + 2 + k] & 0xFF);
                }
            } else {
                return errorStatus(0x01, inner == 0x80 || inner == 0x81 ? 0x6700 : 0x6A80);
            }
            i += 2 + length;
        }
        if (block < 0 || amount < 0 || amount > Integer.MAX_VALUE) {
            return errorStatus(0x01, 0x6A80);
        }
        if (block >= memory.blocks()) {
            return errorStatus(0x01, 0x6A82);
        }
        int target = (int) block;
        int by = (int) amount;
        byte[] answer = onTheCard(target, () -> changeValue(tag == 0xA0, target, by));
        int sw = (answer[0] & 0xFF) << 8 | (answer[1] & 0xFF);
        return errorStatus(sw == 0x9000 ? 0x00 : 0x01, sw);
    }

    private byte[] authenticateSafely(int block, int type, int slot) {
        try {
            return authenticate(block, type, slot);
        } catch (ReaderException e) {
            authenticatedSector = -1;
            return sw(0x6300);
        }
    }

    private byte[] authenticate(int block, int type, int slot) {
        if (block >= memory.blocks()) {
            return sw(0x6A82);
        }
        if (type != 0x60 && type != 0x61) {
            return sw(0x6986);
        }
        if (!isKeyNumber(slot)) {
            return sw(0x6988);
        }
        if (keys[slot] == null) {
            return sw(0x6984);  // reference key not usable: nothing was loaded there
        }
        authenticatedSector = -1;  // a new authentication replaces the old one, whatever it gives
        memory.authenticate(type == 0x60 ? KeyType.A : KeyType.B, MemoryCard.sectorOf(block), keys[slot]);
        authenticatedSector = MemoryCard.sectorOf(block);
        return sw(0x9000);
    }
}
