package qorv.pcsc;

import java.util.Arrays;
import qorv.reader.KeyType;
import qorv.reader.MemoryCard;
import qorv.reader.ReaderException;

/**
 * The storage-card pseudo-APDUs of PC/SC readers, carried out on the memory card:
 * FF CA 00 00 Le (UID), FF 82 00|20 slot 06 key (load key), FF 86 00 00 05 01 block(2) type slot
 * (general authenticate; type 60 key A, 61 key B), FF 88 block(2) type slot (authenticate),
 * FF B0 block(2) Le (read binary: Le 16, or a multiple of 16 for blocks of one sector),
 * FF D6 block(2) Lc data (update binary, 16 bytes a block), and the value-block commands many
 * contactless readers add: FF B1 block(2) 04 (read a value), FF D7 block(2) 05 op value (op 00
 * store, 01 increment, 02 decrement; the value 4 bytes, most significant first), FF D7
 * source(2) 02 03 target (copy a value block).
 * Status words: 9000 done, 6282 fewer bytes than Le, 6300 the card refused, 6700 wrong length,
 * 6A80 a negative amount, 6A81 not supported, 6A82 no such block, 6Cxx Le should be xx, 6986
 * no memory card, 6E00 not class FF.
 *
 * <p>Written once for every door to PC/SC: the javax.smartcardio provider and the virtual reader
 * served to pcscd. The keys loaded stay in their slots when the card changes, as a reader keeps
 * them in its own memory.
 */
public final class StorageCardCommands {
    static final int KEY_SLOTS = 2;

    /** The storage-card ATR's fixed part: initial bytes, then the RID and standard 03. */
    private static final byte[] ATR_PREFIX = {0x3B, (byte) 0x8F, (byte) 0x80, 0x01, (byte) 0x80, 0x4F,
        0x0C, (byte) 0xA0, 0x00, 0x00, 0x03, 0x06, 0x03};

    private MemoryCard memory;
    private final byte[][] keys = new byte[KEY_SLOTS][];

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
        this.memory = card;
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
                case 0x82:  // LOAD KEYS: P1 00 (volatile) or 20 (kept in the reader), P2 the slot
                    if ((p1 != 0x00 && p1 != 0x20) || p2 >= KEY_SLOTS) {
                        return sw(0x6A81);
                    }
                    if (data.length != 6) {
                        return sw(0x6700);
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
                    for (int i = 0; i < count; i++) {
                        memory.writeBlock(address + i, Arrays.copyOfRange(data, 16 * i, 16 * i + 16));
                    }
                    return sw(0x9000);
                case 0xB1:  // READ VALUE: the value block's value, most significant byte first
                    if (address >= memory.blocks()) {
                        return sw(0x6A82);
                    }
                    if (le != 0 && le != 4) {
                        return sw(0x6C04);
                    }
                    int value = memory.readValue(address);
                    return withSw(new byte[] {(byte) (value >> 24), (byte) (value >> 16), (byte) (value >> 8), (byte) value},
                        0x9000);
                case 0xD7:  // VALUE BLOCK OPERATION: 05 op value (store, increment, decrement), 02 03 target (copy)
                    return valueOperation(address, data);
                default:
                    return sw(0x6A81);
            }
        } catch (ReaderException e) {
            return sw(0x6300);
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
        byte[] blocks = new byte[count * MemoryCard.BLOCK_BYTES];
        for (int i = 0; i < count; i++) {
            System.arraycopy(memory.readBlock(block + i), 0, blocks, i * MemoryCard.BLOCK_BYTES, MemoryCard.BLOCK_BYTES);
        }
        return withSw(blocks, 0x9000);
    }

    private byte[] valueOperation(int block, byte[] data) {
        if (block >= memory.blocks()) {
            return sw(0x6A82);
        }
        if (data.length == 5) {
            int value = (data[1] & 0xFF) << 24 | (data[2] & 0xFF) << 16 | (data[3] & 0xFF) << 8 | (data[4] & 0xFF);
            switch (data[0]) {
                case 0x00:
                    memory.initValue(block, value);
                    return sw(0x9000);
                case 0x01:
                case 0x02:
                    if (value < 0) {
                        return sw(0x6A80);  // an amount is not negative
                    }
                    if (data[0] == 0x01) {
                        memory.increment(block, value);
                    } else {
                        memory.decrement(block, value);
                    }
                    memory.transfer(block);
                    return sw(0x9000);
                default:
                    return sw(0x6A81);
            }
        }
        if (data.length == 2 && data[0] == 0x03) {
            int target = data[1] & 0xFF;
            if (target >= memory.blocks()) {
                return sw(0x6A82);
            }
            memory.restore(block);
            memory.transfer(target);
            return sw(0x9000);
        }
        return sw(0x6700);
    }

    private byte[] authenticateSafely(int block, int type, int slot) {
        try {
            return authenticate(block, type, slot);
        } catch (ReaderException e) {
            return sw(0x6300);
        }
    }

    private byte[] authenticate(int block, int type, int slot) {
        if (block >= memory.blocks()) {
            return sw(0x6A82);
        }
        if (slot >= KEY_SLOTS || (type != 0x60 && type != 0x61)) {
            return sw(0x6A81);
        }
        if (keys[slot] == null) {
            return sw(0x6300);
        }
        memory.authenticate(type == 0x60 ? KeyType.A : KeyType.B, MemoryCard.sectorOf(block), keys[slot]);
        return sw(0x9000);
    }
}
