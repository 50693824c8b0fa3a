package qorv.reader;

import java.util.Arrays;
import java.util.Locale;

/**
 * Who may do what in one sector of a memory card: the access conditions its trailer holds in
 * bytes 6 to 9. A sector has four access groups: three of data blocks (in a 4-block sector, one
 * block each; in the 16-block sectors 32 to 39 of a 4K card, five blocks each) and the trailer.
 * Each group's condition is three bits, C1 C2 C3, written here as one number from 0 ({@code 000})
 * to 7 ({@code 111}) as the cards' public table of access conditions lists them. Bytes 6 to 8
 * hold every bit twice, once inverted; byte 9 is the general-purpose byte, free for
 * applications.
 *
 * <p>A card checks the copies at every access, and a sector whose copies disagree is locked for
 * good: that is why nothing here makes such bytes, {@link #fromBytes} refuses them and
 * {@link MemoryCard#writeTrailer} refuses to send them. A trailer whose condition lets no key
 * write the access bytes again ({@link #freezesAccessBits()}) can be written only on purpose,
 * through {@link MemoryCard#writeTrailerAllowingFreeze}.
 *
 * <p>Key B is data, not a key, while the trailer lets it be read (trailer conditions 000, 001
 * and 010): a card then refuses every access after an authentication with key B. The rights
 * {@link #dataRights(int)} and {@link #trailerRights()} give are those that work on a card, key
 * B's taken out in that case; {@link #dataBlockTable(int)} and {@link #trailerTable(int)} give the
 * table's rows as printed.
 *
 * <p>Instances are immutable; {@link #equals} compares the four bytes.
 */
public final class AccessConditions {
    /** The general-purpose byte of a card as delivered. */
    public static final int DELIVERED_GENERAL_PURPOSE_BYTE = 0x69;
    /** The trailer's access group: the last of the four. */
    public static final int TRAILER_GROUP = 3;

    /**
     * The transport configuration of a card as delivered, {@code FF 07 80 69}: data blocks 000
     * (every operation with key A; key B is readable), trailer 001 (key A writes both keys and the
     * access bytes).
     */
    public static final AccessConditions TRANSPORT = of(0, 0, 0, 1);

    /** Which keys an access condition lets do something. */
    public enum Allowed {
        /** No key. */
        NEVER("never"),
        /** Key A only. */
        KEY_A("key A"),
        /** Key B only. */
        KEY_B("key B"),
        /** Either key. */
        KEY_A_OR_B("key A or B");

        private final String words;

        Allowed(String words) {
            this.words = words;
        }

        /**
         * Whether a sector authenticated with {@code key} may do it.
         *
         * @param key key A or key B
         * @return whether that key is allowed
         * @throws NullPointerException if {@code key} is null
         */
        public boolean allows(KeyType key) {
            Arguments.notNull(key, "key");
            return this == KEY_A_OR_B || (key == KeyType.A ? this == KEY_A : this == KEY_B);
        }

        /** The same with key B taken out: when key B is readable, it opens nothing. */
        Allowed withoutKeyB() {
            return this == KEY_A_OR_B ? KEY_A : this == KEY_B ? NEVER : this;
        }

        /**
         * In words: "never", "key A", "key B" or "key A or B".
         *
         * @return the words
         */
        @Override
        public String toString() {
            return words;
        }
    }

    /** What a condition allows on the data blocks of its group. */
    public static final class DataRights {
        private final Allowed read;
        private final Allowed write;
        private final Allowed increment;
        private final Allowed decrementTransferRestore;

        DataRights(Allowed read, Allowed write, Allowed increment, Allowed decrementTransferRestore) {
            this.read = read;
            this.write = write;
            this.increment = increment;
            this.decrementTransferRestore = decrementTransferRestore;
        }

        /**
         * Who may read a block.
         *
         * @return the keys allowed
         */
        public Allowed read() {
            return read;
        }

        /**
         * Who may write a block (a value block's form included).
         *
         * @return the keys allowed
         */
        public Allowed write() {
            return write;
        }

        /**
         * Who may increment a value block.
         *
         * @return the keys allowed
         */
        public Allowed increment() {
            return increment;
        }

        /**
         * Who may decrement a value block, transfer a value to a block, and restore one.
         *
         * @return the keys allowed
         */
        public Allowed decrementTransferRestore() {
            return decrementTransferRestore;
        }

        DataRights withoutKeyB() {
            return new DataRights(read.withoutKeyB(), write.withoutKeyB(), increment.withoutKeyB(),
                decrementTransferRestore.withoutKeyB());
        }

        /**
         * Whether {@code other} allows the same to the same keys.
         *
         * @param other the object to compare with
         * @return whether they are the same rights
         */
        @Override
        public boolean equals(Object other) {
            if (!(other instanceof DataRights)) {
                return false;
            }
            DataRights rights = (DataRights) other;
            return read == rights.read && write == rights.write && increment == rights.increment
                && decrementTransferRestore == rights.decrementTransferRestore;
        }

        /**
         * A hash of the rights.
         *
         * @return the hash
         */
        @Override
        public int hashCode() {
            return Arrays.hashCode(new Object[] {read, write, increment, decrementTransferRestore});
        }

        /**
         * In words, such as "read: key A or B; write: key B; increment: never;
         * decrement/transfer/restore: never".
         *
         * @return the words
         */
        @Override
        public String toString() {
            return "read: " + read + "; write: " + write + "; increment: " + increment
                + "; decrement/transfer/restore: " + decrementTransferRestore;
        }
    }

    /** What a condition allows on the parts of the trailer: key A, the access bytes, key B. */
    public static final class TrailerRights {
        private final Allowed readKeyA;
        private final Allowed writeKeyA;
        private final Allowed readAccessBits;
        private final Allowed writeAccessBits;
        private final Allowed readKeyB;
        private final Allowed writeKeyB;

        TrailerRights(Allowed readKeyA, Allowed writeKeyA, Allowed readAccessBits, Allowed writeAccessBits,
                Allowed readKeyB, Allowed writeKeyB) {
            this.readKeyA = readKeyA;
            this.writeKeyA = writeKeyA;
            this.readAccessBits = readAccessBits;
            this.writeAccessBits = writeAccessBits;
            this.readKeyB = readKeyB;
            this.writeKeyB = writeKeyB;
        }

        /**
         * Who may read key A: never, on any card (it reads back as zeros).
         *
         * @return the keys allowed
         */
        public Allowed readKeyA() {
            return readKeyA;
        }

        /**
         * Who may write key A.
         *
         * @return the keys allowed
         */
        public Allowed writeKeyA() {
            return writeKeyA;
        }

        /**
         * Who may read the access bytes (and the general-purpose byte).
         *
         * @return the keys allowed
         */
        public Allowed readAccessBits() {
            return readAccessBits;
        }

        /**
         * Who may write the access bytes (and the general-purpose byte).
         *
         * @return the keys allowed
         */
        public Allowed writeAccessBits() {
            return writeAccessBits;
        }

        /**
         * Who may read key B: a key B that can be read is data, not a key.
         *
         * @return the keys allowed
         */
        public Allowed readKeyB() {
            return readKeyB;
        }

        /**
         * Who may write key B.
         *
         * @return the keys allowed
         */
        public Allowed writeKeyB() {
            return writeKeyB;
        }

        TrailerRights withoutKeyB() {
            return new TrailerRights(readKeyA.withoutKeyB(), writeKeyA.withoutKeyB(), readAccessBits.withoutKeyB(),
                writeAccessBits.withoutKeyB(), readKeyB.withoutKeyB(), writeKeyB.withoutKeyB());
        }

        /**
         * Whether {@code other} allows the same to the same keys.
         *
         * @param other the object to compare with
         * @return whether they are the same rights
         */
        @Override
        public boolean equals(Object other) {
            if (!(other instanceof TrailerRights)) {
                return false;
            }
            TrailerRights rights = (TrailerRights) other;
            return readKeyA == rights.readKeyA && writeKeyA == rights.writeKeyA
                && readAccessBits == rights.readAccessBits && writeAccessBits == rights.writeAccessBits
                && readKeyB == rights.readKeyB && writeKeyB == rights.writeKeyB;
        }

        /**
         * A hash of the rights.
         *
         * @return the hash
         */
        @Override
        public int hashCode() {
            return Arrays.hashCode(new Object[] {readKeyA, writeKeyA, readAccessBits, writeAccessBits, readKeyB,
                writeKeyB});
        }

        /**
         * In words, such as "key A: read never, write key B; access bits: read key A or B,
         * write key B; key B: read never, write key B".
         *
         * @return the words
         */
        @Override
        public String toString() {
            return "key A: read " + readKeyA + ", write " + writeKeyA + "; access bits: read " + readAccessBits
                + ", write " + writeAccessBits + "; key B: read " + readKeyB + ", write " + writeKeyB;
        }
    }

    private static final Allowed N = Allowed.NEVER;
    private static final Allowed A = Allowed.KEY_A;
    private static final Allowed B = Allowed.KEY_B;
    private static final Allowed AB = Allowed.KEY_A_OR_B;

    /** Data blocks, by condition C1 C2 C3: read, write, increment, decrement/transfer/restore. */
    private static final DataRights[] DATA_TABLE = {
        /* 000 */ new DataRights(AB, AB, AB, AB),
        /* 001 */ new DataRights(AB, N, N, AB),
        /* 010 */ new DataRights(AB, N, N, N),
        /* 011 */ new DataRights(B, B, N, N),
        /* 100 */ new DataRights(AB, B, N, N),
        /* 101 */ new DataRights(B, N, N, N),
        /* 110 */ new DataRights(AB, B, B, AB),
        /* 111 */ new DataRights(N, N, N, N),
    };

    /** Trailers, by condition: key A read and write, access bits read and write, key B read and write. */
    private static final TrailerRights[] TRAILER_TABLE = {
        /* 000 */ new TrailerRights(N, A, A, N, A, A),
        /* 001 */ new TrailerRights(N, A, A, A, A, A),
        /* 010 */ new TrailerRights(N, N, A, N, A, N),
        /* 011 */ new TrailerRights(N, B, AB, B, N, B),
        /* 100 */ new TrailerRights(N, B, AB, N, N, B),
        /* 101 */ new TrailerRights(N, N, AB, B, N, N),
        /* 110 */ new TrailerRights(N, N, AB, N, N, N),
        /* 111 */ new TrailerRights(N, N, AB, N, N, N),
    };

    private final int[] conditions;
    private final int generalPurposeByte;

    private AccessConditions(int[] conditions, int generalPurposeByte) {
        this.conditions = conditions;
        this.generalPurposeByte = generalPurposeByte;
    }

    /**
     * The conditions of the four access groups, each C1 C2 C3 as a number from 0 to 7 (write
     * {@code 0b011} for 011), with the general-purpose byte of a card as delivered.
     *
     * @param group0 data group 0: block 0 of a 4-block sector, blocks 0 to 4 of a 16-block one
     * @param group1 data group 1: block 1, or blocks 5 to 9
     * @param group2 data group 2: block 2, or blocks 10 to 14
     * @param trailer the trailer's
     * @return the access conditions
     * @throws IllegalArgumentException if a condition is not 0 to 7
     */
    public static AccessConditions of(int group0, int group1, int group2, int trailer) {
        int[] conditions = {group0, group1, group2, trailer};
        for (int group = 0; group < 4; group++) {
            Arguments.inRange(conditions[group], 0, 7, group == TRAILER_GROUP ? "the trailer's condition"
                : "the condition of group " + group);
        }
        return new AccessConditions(conditions, DELIVERED_GENERAL_PURPOSE_BYTE);
    }

    /**
     * These conditions with another general-purpose byte (byte 9 of the trailer).
     *
     * @param value the byte, 0 to 255
     * @return the access conditions
     * @throws IllegalArgumentException if it is not 0 to 255
     */
    public AccessConditions withGeneralPurposeByte(int value) {
        Arguments.inRange(value, 0, 255, "the general-purpose byte");
        return new AccessConditions(conditions, value);
    }

    /**
     * Whether access bytes 6 to 8 agree with their inverted copies: bytes that do not would lock
     * the sector for good.
     *
     * @param bytes the access bytes: 3, or 4 with the general-purpose byte (not checked)
     * @return whether every bit agrees with its inverted copy
     * @throws NullPointerException if {@code bytes} is null
     * @throws IllegalArgumentException unless it has 3 or 4 bytes
     */
    public static boolean consistent(byte[] bytes) {
        Arguments.length(bytes, 3, 4, "access bytes");
        return consistent(bytes, 0);
    }

    static boolean consistent(byte[] bytes, int offset) {
        int b6 = bytes[offset] & 0xFF;
        int b7 = bytes[offset + 1] & 0xFF;
        int b8 = bytes[offset + 2] & 0xFF;
        return (b7 >> 4) == (~b6 & 0xF) && (b8 & 0xF) == (~b6 >> 4 & 0xF) && (b8 >> 4) == (~b7 & 0xF);
    }

    /**
     * The conditions bytes 6 to 9 of a trailer hold.
     *
     * @param bytes the access bytes, 3 (the general-purpose byte is then the delivered one) or 4
     * @return the access conditions
     * @throws NullPointerException if {@code bytes} is null
     * @throws IllegalArgumentException unless it has 3 or 4 bytes that agree with their inverted
     *     copies (a card would lock the sector)
     */
    public static AccessConditions fromBytes(byte[] bytes) {
        Arguments.length(bytes, 3, 4, "access bytes");
        return read(bytes, 0, bytes.length == 4 ? bytes[3] & 0xFF : DELIVERED_GENERAL_PURPOSE_BYTE);
    }

    /**
     * The conditions a trailer holds, in its bytes 6 to 9.
     *
     * @param trailer the trailer's 16 bytes
     * @return the access conditions
     * @throws NullPointerException if {@code trailer} is null
     * @throws IllegalArgumentException unless it has 16 bytes whose access bytes agree with their
     *     inverted copies
     */
    public static AccessConditions fromTrailer(byte[] trailer) {
        Arguments.length(trailer, MemoryCard.BLOCK_BYTES, MemoryCard.BLOCK_BYTES, "trailer");
        return read(trailer, SectorTrailer.ACCESS_OFFSET, trailer[SectorTrailer.ACCESS_OFFSET + 3] & 0xFF);
    }

    private static AccessConditions read(byte[] bytes, int offset, int generalPurposeByte) {
        if (!consistent(bytes, offset)) {
            throw new IllegalArgumentException(String.format(Locale.ROOT, "access bytes %02X %02X %02X disagree with"
                + " their inverted copies: a card would lock the sector for good", bytes[offset] & 0xFF,
                bytes[offset + 1] & 0xFF, bytes[offset + 2] & 0xFF));
        }
        int c1 = (bytes[offset + 1] & 0xFF) >> 4;
        int c2 = bytes[offset + 2] & 0xF;
        int c3 = (bytes[offset + 2] & 0xFF) >> 4;
        int[] conditions = new int[4];
        for (int group = 0; group < 4; group++) {
            conditions[group] = (c1 >> group & 1) << 2 | (c2 >> group & 1) << 1 | (c3 >> group & 1);
        }
        return new AccessConditions(conditions, generalPurposeByte);
    }

    /**
     * Bytes 6 to 9 of a trailer: the access bytes, each bit beside its inverted copy, then the
     * general-purpose byte.
     *
     * @return 4 bytes
     */
    public byte[] bytes() {
        int c1 = 0;
        int c2 = 0;
        int c3 = 0;
        for (int group = 0; group < 4; group++) {
            c1 |= (conditions[group] >> 2 & 1) << group;
            c2 |= (conditions[group] >> 1 & 1) << group;
            c3 |= (conditions[group] & 1) << group;
        }
        return new byte[] {(byte) ((~c2 & 0xF) << 4 | (~c1 & 0xF)), (byte) (c1 << 4 | (~c3 & 0xF)),
            (byte) (c3 << 4 | c2), (byte) generalPurposeByte};
    }

    /**
     * The condition of an access group, C1 C2 C3 as a number from 0 to 7.
     *
     * @param group 0 to 2 for the data groups, 3 ({@link #TRAILER_GROUP}) for the trailer
     * @return the condition
     * @throws IllegalArgumentException if the group is not 0 to 3
     */
    public int condition(int group) {
        return conditions[Arguments.inRange(group, 0, TRAILER_GROUP, "group")];
    }

    /**
     * The general-purpose byte, byte 9 of the trailer.
     *
     * @return 0 to 255
     */
    public int generalPurposeByte() {
        return generalPurposeByte;
    }

    /**
     * Whether key B can be read (trailer conditions 000, 001 and 010): it is then data, and a
     * card refuses every access after an authentication with it.
     *
     * @return whether key B is readable
     */
    public boolean keyBReadable() {
        return TRAILER_TABLE[conditions[TRAILER_GROUP]].readKeyB != Allowed.NEVER;
    }

    /**
     * Whether no key could write the access bytes again once a card holds these conditions
     * (trailer conditions 000, 010, 100, 110 and 111): the sector's conditions are then final.
     *
     * @return whether writing them freezes the sector's access bytes
     */
    public boolean freezesAccessBits() {
        return trailerRights().writeAccessBits == Allowed.NEVER;
    }

    /**
     * What the data blocks of {@code group} allow on a card: the table's row for the group's
     * condition, with key B's rights taken out when key B is readable.
     *
     * @param group the data group, 0 to 2
     * @return the rights
     * @throws IllegalArgumentException if the group is not 0 to 2
     */
    public DataRights dataRights(int group) {
        Arguments.inRange(group, 0, TRAILER_GROUP - 1, "the data group");
        DataRights row = DATA_TABLE[conditions[group]];
        return keyBReadable() ? row.withoutKeyB() : row;
    }

    /**
     * What the trailer allows on a card: the table's row for its condition (key B's rights
     * taken out when key B is readable, which the table's rows then hold none of).
     *
     * @return the rights
     */
    public TrailerRights trailerRights() {
        TrailerRights row = TRAILER_TABLE[conditions[TRAILER_GROUP]];
        return keyBReadable() ? row.withoutKeyB() : row;
    }

    /**
     * A data-block condition's row of the cards' public table, as printed: key B's rights stand,
     * though under a trailer that lets key B be read it opens nothing.
     *
     * @param condition C1 C2 C3 as a number, 0 to 7
     * @return the rights
     * @throws IllegalArgumentException if the condition is not 0 to 7
     */
    public static DataRights dataBlockTable(int condition) {
        return DATA_TABLE[Arguments.inRange(condition, 0, 7, "condition")];
    }

    /**
     * A trailer condition's row of the cards' public table, as printed.
     *
     * @param condition C1 C2 C3 as a number, 0 to 7
     * @return the rights
     * @throws IllegalArgumentException if the condition is not 0 to 7
     */
    public static TrailerRights trailerTable(int condition) {
        return TRAILER_TABLE[Arguments.inRange(condition, 0, 7, "condition")];
    }

    /**
     * The access group that governs {@code block}: in a 4-block sector its place in the sector,
     * in a 16-block one (sectors 32 to 39 of a 4K card) its place divided by five, the trailer
     * being group 3 in both.
     *
     * @param block the block number, 0 to 255
     * @return the group, 0 to 3
     * @throws IllegalArgumentException if the block is not 0 to 255
     */
    public static int groupOf(int block) {
        Arguments.inRange(block, 0, 255, "block");
        int sector = MemoryCard.sectorOf(block);
        int index = block - MemoryCard.firstBlock(sector);
        return MemoryCard.blocksIn(sector) == 4 ? index : Math.min(index / 5, TRAILER_GROUP);
    }

    /**
     * A condition as its three bits, such as "011".
     *
     * @param condition C1 C2 C3 as a number, 0 to 7
     * @return the bits C1 C2 C3
     * @throws IllegalArgumentException if the condition is not 0 to 7
     */
    public static String bits(int condition) {
        Arguments.inRange(condition, 0, 7, "condition");
        return "" + (condition >> 2 & 1) + (condition >> 1 & 1) + (condition & 1);
    }

    /**
     * Whether {@code other} holds the same four bytes.
     *
     * @param other the object to compare with
     * @return whether they are the same conditions
     */
    @Override
    public boolean equals(Object other) {
        return other instanceof AccessConditions && Arrays.equals(conditions, ((AccessConditions) other).conditions)
            && generalPurposeByte == ((AccessConditions) other).generalPurposeByte;
    }

    /**
     * A hash of the four bytes.
     *
     * @return the hash
     */
    @Override
    public int hashCode() {
        return Arrays.hashCode(conditions) * 31 + generalPurposeByte;
    }

    /**
     * The bytes and each group's bits, such as "FF 07 80 69 (groups 000 000 000, trailer 001)".
     *
     * @return the words
     */
    @Override
    public String toString() {
        byte[] bytes = bytes();
        return String.format(Locale.ROOT, "%02X %02X %02X %02X (groups %s %s %s, trailer %s)", bytes[0] & 0xFF,
            bytes[1] & 0xFF, bytes[2] & 0xFF, bytes[3] & 0xFF, bits(conditions[0]), bits(conditions[1]),
            bits(conditions[2]), bits(conditions[3]));
    }
}
