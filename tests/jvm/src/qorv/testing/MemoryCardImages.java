package qorv.testing;

import java.util.Arrays;

/**
 * Raw images of memory cards for tests that load them into the simulated reader: block 0, each
 * sector's trailer, and access bytes made from and read back to the conditions of each block
 * group, as the public table of these cards gives them (C1 C2 C3 of a group as a number 0 to 7).
 */
public final class MemoryCardImages {
    public static final byte[] FF = HexBytes.bytes("FFFFFFFFFFFF");
    public static final byte[] TRANSPORT_ACCESS = HexBytes.bytes("FF0780");

    private MemoryCardImages() {
    }

    public static int firstBlock(int sector) {
        return sector < 32 ? sector * 4 : 128 + (sector - 32) * 16;
    }

    public static int trailerOf(int sector) {
        return firstBlock(sector) + (sector < 32 ? 3 : 15);
    }

    public static int sectors(byte[] image) {
        return image.length == 1024 ? 16 : 40;
    }

    /** A fresh card's image, 64 or 256 blocks: the UID C2 5A 19 7E, both keys FF..FF, transport access bytes. */
    public static byte[] freshCard(int blocks) {
        byte[] image = new byte[blocks * 16];
        byte[] head = {(byte) 0xC2, 0x5A, 0x19, 0x7E, (byte) (0xC2 ^ 0x5A ^ 0x19 ^ 0x7E),
            (byte) (blocks == 64 ? 0x08 : 0x18), (byte) (blocks == 64 ? 0x04 : 0x02), 0x00};
        System.arraycopy(head, 0, image, 0, head.length);
        for (int sector = 0; sector < sectors(image); sector++) {
            setTrailer(image, sector, FF, TRANSPORT_ACCESS, 0x69, FF);
        }
        return image;
    }

    /**
     * A card laid out by another implementation's rules: sector 0's directory (CRC C0) naming
     * sector 1 alone for NDEF, which holds a URI (https://example.org) and a text ("hello", en);
     * the other sectors fresh.
     */
    public static byte[] ndefCardOfAnotherImplementation() {
        byte[] image = freshCard(64);
        setBlock(image, 1, HexBytes.bytes("C0 01 03 E1 00 00 00 00 00 00 00 00 00 00 00 00"));
        setTrailer(image, 0, HexBytes.bytes("A0A1A2A3A4A5"), HexBytes.bytes("787788"), 0xC1, FF);
        setBlock(image, 4, HexBytes.bytes("031C91010C55046578616D706C652E6F"));
        setBlock(image, 5, HexBytes.bytes("72675101085402656E68656C6C6FFE00"));
        setTrailer(image, 1, HexBytes.bytes("D3F7D3F7D3F7"), HexBytes.bytes("7F0788"), 0x40, FF);
        return image;
    }

    public static void setTrailer(byte[] image, int sector, byte[] keyA, byte[] access, int generalPurposeByte,
            byte[] keyB) {
        int offset = trailerOf(sector) * 16;
        System.arraycopy(keyA, 0, image, offset, 6);
        System.arraycopy(access, 0, image, offset + 6, 3);
        image[offset + 9] = (byte) generalPurposeByte;
        System.arraycopy(keyB, 0, image, offset + 10, 6);
    }

    public static byte[] block(byte[] image, int block) {
        return Arrays.copyOfRange(image, block * 16, block * 16 + 16);
    }

    public static void setBlock(byte[] image, int block, byte[] bytes) {
        System.arraycopy(bytes, 0, image, block * 16, 16);
    }

    /** Access bytes giving the four groups (blocks 0, 1, 2, then the trailer) these conditions. */
    public static byte[] accessBytes(int b0, int b1, int b2, int trailer) {
        int[] conditions = {b0, b1, b2, trailer};
        int c1 = 0;
        int c2 = 0;
        int c3 = 0;
        for (int i = 0; i < 4; i++) {
            c1 |= (conditions[i] >> 2 & 1) << i;
            c2 |= (conditions[i] >> 1 & 1) << i;
            c3 |= (conditions[i] & 1) << i;
        }
        return new byte[] {(byte) ((~c2 & 0xF) << 4 | (~c1 & 0xF)), (byte) (c1 << 4 | (~c3 & 0xF)), (byte) (c3 << 4 | c2)};
    }

    /** The four groups' conditions these access bytes give; null when they contradict their inverted copies. */
    public static int[] conditions(byte[] access) {
        int b6 = access[0] & 0xFF;
        int b7 = access[1] & 0xFF;
        int b8 = access[2] & 0xFF;
        int c1 = b7 >> 4;
        int c2 = b8 & 0xF;
        int c3 = b8 >> 4;
        if ((~b6 & 0xF) != c1 || (~b6 >> 4 & 0xF) != c2 || (~b7 & 0xF) != c3) {
            return null;
        }
        int[] groups = new int[4];
        for (int i = 0; i < 4; i++) {
            groups[i] = (c1 >> i & 1) << 2 | (c2 >> i & 1) << 1 | (c3 >> i & 1);
        }
        return groups;
    }
}
