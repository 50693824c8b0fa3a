package qorv.pcsc;

import java.util.Arrays;
import qorv.reader.KeyType;
import qorv.reader.MemoryCard;
import qorv.reader.ReaderException;

/**
 * The storage-card pseudo-APDUs of PC/SC readers, carried out on the memory card:
 * FF CA 00 00 Le (UID), FF 82 00 slot 06 key (load key), FF 86 00 00 05 01 00 block type slot
 * (general authenticate; type 60 key A, 61 key B), FF 88 00 block type slot (authenticate),
 * FF B0 00 block 10 (read binary), FF D6 00 block 10 data (update binary).
 * Status words: 9000 done, 6300 the card refused, 6700 wrong length, 6A81 not supported,
 * 6A82 no such block, 6986 no memory card.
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
        if (memory == null) {
            return sw(0x6986);
        }
        int ins = apdu[1] & 0xFF;
        int p1 = apdu[2] & 0xFF;
        int p2 = apdu[3] & 0xFF;
        int lc = apdu.length > 5 ? apdu[4] & 0xFF : 0;
        byte[] data = apdu.length > 5 ? Arrays.copyOfRange(apdu, 5, Math.min(apdu.length, 5 + lc)) : new byte[0];
        if (apdu.length > 5 && data.length != lc) {
            return sw(0x6700);
        }
        try {
            switch (ins) {
                case 0xCA:  // GET DATA: P1 00 the UID; the ATS (P1 01) is not available
                    return p1 == 0x00 && p2 == 0x00 ? withSw(memory.uid(), 0x9000) : sw(0x6A81);
                case 0x82:  // LOAD KEYS into a volatile slot
                    if (p1 != 0x00 || p2 >= KEY_SLOTS) {
                        return sw(0x6A81);
                    }
                    if (data.length != 6) {
                        return sw(0x6700);
                    }
                    keys[p2] = data;
                    return sw(0x9000);
                case 0x86:  // GENERAL AUTHENTICATE: 01 00 block type slot
                    if (data.length != 5 || data[0] != 0x01) {
                        return sw(0x6700);
                    }
                    return authenticate(data[2] & 0xFF, data[3] & 0xFF, data[4] & 0xFF);
                case 0x88:  // AUTHENTICATE (the older form): P2 block, then type and slot
                    if (apdu.length != 6) {
                        return sw(0x6700);
                    }
                    return authenticate(p2, apdu[4] & 0xFF, apdu[5] & 0xFF);
                case 0xB0:  // READ BINARY of one block
                    if (p1 != 0 || p2 >= memory.blocks()) {
                        return sw(0x6A82);
                    }
                    return withSw(memory.readBlock(p2), 0x9000);
                case 0xD6:  // UPDATE BINARY of one block
                    if (p1 != 0 || p2 >= memory.blocks()) {
                        return sw(0x6A82);
                    }
                    if (data.length != MemoryCard.BLOCK_BYTES) {
                        return sw(0x6700);
                    }
                    memory.writeBlock(p2, data);
                    return sw(0x9000);
                default:
                    return sw(0x6A81);
            }
        } catch (ReaderException e) {
            return sw(0x6300);
        }
    }

    private byte[] authenticate(int block, int type, int slot) {
        if (block >= memory.blocks() || slot >= KEY_SLOTS || (type != 0x60 && type != 0x61)) {
            return sw(0x6A81);
        }
        if (keys[slot] == null) {
            return sw(0x6300);
        }
        memory.authenticate(type == 0x60 ? KeyType.A : KeyType.B, MemoryCard.sectorOf(block), keys[slot]);
        return sw(0x9000);
    }
}
