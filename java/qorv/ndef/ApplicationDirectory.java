package qorv.ndef;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;

/**
 * A memory card's application directory, immutable: which application each sector belongs to,
 * as phones and other readers look it up. Version 1 lives in sector 0 (blocks 1 and 2: a CRC,
 * an info byte, then one 2-byte application id for each of sectors 1 to 15); version 2, on a 4K
 * card, adds sector 16 (blocks 64 to 66: a CRC, an info byte, then ids for sectors 17 to 39).
 * Sector 0's trailer says which version is there in its general-purpose byte: {@code C1} for
 * version 1, {@code C2} for version 2.
 *
 * <p>An application id is given as its two bytes read in the card's order, the first the high
 * byte: {@link #NDEF} is {@code 0x03E1}, stored as {@code 03 E1}. The directory's application
 * note writes ids the other way round, function cluster first (NDEF's cluster is E1, its
 * application code 03); {@link #describe} says an id by its stored bytes, which no reader of
 * either order misreads. Each part of the directory carries a CRC-8 (polynomial {@code 0x1D},
 * preset {@code 0xC7}) over the bytes after it; a directory whose CRC does not match is refused.
 */
public final class ApplicationDirectory {
    /** The application id of sectors holding an NDEF message. */
    public static final int NDEF = 0x03E1;
    /** The application id of a free sector. */
    public static final int FREE = 0x0000;
    /** The sector holding version 2's second part. */
    public static final int SECOND_SECTOR = 16;

    /** Blocks 1 and 2 of sector 0. */
    static final int FIRST_PART_BYTES = 32;
    /** Blocks 0 to 2 of sector 16. */
    static final int SECOND_PART_BYTES = 48;

    private static final int CRC_POLYNOMIAL = 0x1D;
    private static final int CRC_PRESET = 0xC7;
    /** The general-purpose byte's "a directory is there" bit, and its multi-application bit. */
    private static final int DIRECTORY_PRESENT = 0x80;
    private static final int MULTI_APPLICATION = 0x40;
    /** The directory's own codes for a sector, by application code (function cluster 00). */
    private static final String[] ADMINISTRATION_CODES = {"free", "defect", "reserved",
        "additional directory information", "card holder information", "not applicable (past the card's memory)"};
    /** The info byte others write in sector 0 when they format a card for NDEF. */
    private static final int NDEF_INFO = 0x01;

    private final int version;
    private final int info;
    private final int secondInfo;
    /** The id of each sector the directory covers: 16 for version 1, 40 for version 2. */
    private final int[] applications;

    private ApplicationDirectory(int version, int info, int secondInfo, int[] applications) {
        this.version = version;
        this.info = info;
        this.secondInfo = secondInfo;
        this.applications = applications;
    }

    /**
     * The directory of a card formatted for NDEF, as phones and other formatters lay it: every
     * sector but the directory's own holds NDEF; version 1 on a card of 16 sectors, version 2
     * on one of 40. Sector 0's info byte is {@code 01}, as they write it.
     *
     * @param cardSectors the card's sectors: 16 (1K) or 40 (4K)
     * @return the directory
     * @throws IllegalArgumentException for any other number of sectors
     */
    public static ApplicationDirectory forNdef(int cardSectors) {
        if (cardSectors != 16 && cardSectors != 40) {
            throw new IllegalArgumentException("a card has 16 sectors (1K) or 40 (4K), not " + cardSectors);
        }
        int version = cardSectors == 16 ? 1 : 2;
        int[] applications = new int[cardSectors];
        for (int sector = 1; sector < cardSectors; sector++) {
            applications[sector] = version == 2 && sector == SECOND_SECTOR ? FREE : NDEF;
        }
        return new ApplicationDirectory(version, NDEF_INFO, 0, applications);
    }

    /**
     * This directory with {@code sector} given to another application.
     *
     * @param sector a sector the directory covers, not one of its own
     * @param application the application id, 0x0000 to 0xFFFF
     * @return the new directory
     * @throws IllegalArgumentException if the directory does not cover that sector, or it holds
     *     the directory, or the id is out of range
     */
    public ApplicationDirectory with(int sector, int application) {
        checkSector(sector);
        if (application < 0 || application > 0xFFFF) {
            throw new IllegalArgumentException("an application id is 0x0000 to 0xFFFF, not " + application);
        }
        int[] changed = applications.clone();
        changed[sector] = application;
        return new ApplicationDirectory(version, info, secondInfo, changed);
    }

    /**
     * The directory a card holds, from the general-purpose byte of sector 0's trailer and the
     * directory's blocks.
     *
     * @param generalPurposeByte byte 9 of sector 0's trailer, 0 to 255
     * @param firstPart blocks 1 and 2 of sector 0, 32 bytes
     * @param secondPart blocks 0 to 2 of sector 16, 48 bytes, when the general-purpose byte says
     *     version 2; otherwise null
     * @return the directory
     * @throws NullPointerException if {@code firstPart} is null, or {@code secondPart} is null for version 2
     * @throws IllegalArgumentException if a part has not its number of bytes
     * @throws FormatException if the general-purpose byte says no directory or a version not
     *     known, or a CRC does not match
     */
    public static ApplicationDirectory parse(int generalPurposeByte, byte[] firstPart, byte[] secondPart)
            throws FormatException {
        int version = versionOf(generalPurposeByte);
        checkLength(firstPart, FIRST_PART_BYTES, "firstPart");
        checkCrc(firstPart, "sector 0");
        int[] applications = new int[version == 1 ? 16 : 40];
        ids(firstPart, applications, 1, 15);
        int secondInfo = 0;
        if (version == 2) {
            checkLength(secondPart, SECOND_PART_BYTES, "secondPart");
            checkCrc(secondPart, "sector 16");
            ids(secondPart, applications, 17, 23);
            secondInfo = secondPart[1] & 0xFF;
        }
        return new ApplicationDirectory(version, firstPart[1] & 0xFF, secondInfo, applications);
    }

    /**
     * Whether a trailer's general-purpose byte says the card has a directory (its top bit).
     *
     * @param generalPurposeByte byte 9 of sector 0's trailer, 0 to 255
     * @return whether a directory is announced
     */
    public static boolean announced(int generalPurposeByte) {
        return (generalPurposeByte & DIRECTORY_PRESENT) != 0;
    }

    /**
     * The directory's version a trailer's general-purpose byte announces.
     *
     * @param generalPurposeByte byte 9 of sector 0's trailer, 0 to 255
     * @return 1 or 2
     * @throws FormatException if it says there is no directory, or a version not known
     */
    public static int versionOf(int generalPurposeByte) throws FormatException {
        if (!announced(generalPurposeByte)) {
            throw new FormatException(String.format(Locale.ROOT, "the card has no application directory: the"
                + " general-purpose byte of sector 0's trailer is %02X, its top bit clear (C1 or C2 when there is one)",
                generalPurposeByte & 0xFF));
        }
        int version = generalPurposeByte & 0x03;
        if (version != 1 && version != 2) {
            throw new FormatException(String.format(Locale.ROOT, "the card's application directory is of version"
                + " %d, which is not known (the general-purpose byte of sector 0's trailer is %02X; C1 or C2 are)",
                version, generalPurposeByte & 0xFF));
        }
        return version;
    }

    private static void checkLength(byte[] part, int bytes, String name) {
        if (part == null) {
            throw new NullPointerException(name + " is null");
        }
        if (part.length != bytes) {
            throw new IllegalArgumentException(name + " has " + bytes + " bytes, not " + part.length);
        }
    }

    private static void checkCrc(byte[] part, String where) throws FormatException {
        int computed = crc(part, 1, part.length - 1);
        if ((part[0] & 0xFF) != computed) {
            throw new FormatException(String.format(Locale.ROOT, "the card's application directory in %s is"
                + " damaged: its CRC byte is %02X, but its content gives %02X", where, part[0] & 0xFF, computed));
        }
    }

    private static void ids(byte[] part, int[] applications, int firstSector, int count) {
        for (int i = 0; i < count; i++) {
            applications[firstSector + i] = (part[2 + 2 * i] & 0xFF) << 8 | part[3 + 2 * i] & 0xFF;
        }
    }

    /** CRC-8 of the directory: polynomial x^8 + x^4 + x^3 + x^2 + 1, preset C7, no reflection, no final XOR. */
    static int crc(byte[] bytes, int offset, int length) {
        int crc = CRC_PRESET;
        for (int i = offset; i < offset + length; i++) {
            crc ^= bytes[i] & 0xFF;
            for (int bit = 0; bit < 8; bit++) {
                crc = (crc & 0x80) != 0 ? (crc << 1 ^ CRC_POLYNOMIAL) & 0xFF : crc << 1 & 0xFF;
            }
        }
        return crc;
    }

    /**
     * The directory's version.
     *
     * @return 1 (sector 0 alone) or 2 (sectors 0 and 16)
     */
    public int version() {
        return version;
    }

    /**
     * How many sectors the directory covers, its own included.
     *
     * @return 16 for version 1, 40 for version 2
     */
    public int sectors() {
        return applications.length;
    }

    /**
     * Sector 0's info byte: which sector holds the card publisher's information, in its low six
     * bits (formatters for NDEF write {@code 01}).
     *
     * @return 0 to 255
     */
    public int infoByte() {
        return info;
    }

    /**
     * The application id of a sector.
     *
     * @param sector a sector the directory covers, not one of its own
     * @return its application id, such as {@link #NDEF} or {@link #FREE}
     * @throws IllegalArgumentException if the directory does not cover that sector, or it holds the directory
     */
    public int applicationOf(int sector) {
        checkSector(sector);
        return applications[sector];
    }

    /**
     * What an application id stands for, when the directory's own codes or NDEF give it a name.
     * The directory's codes are application codes 0 to 5 of function cluster 00, stored
     * application code first: read in the card's order, as this class gives ids, {@code 0000}
     * free, {@code 0100} defect, {@code 0200} reserved, {@code 0300} additional directory
     * information, {@code 0400} card holder information, {@code 0500} not applicable (past the
     * card's memory); and {@code 03E1} NDEF.
     *
     * @param application the application id, in the card's order
     * @return its name, such as "NDEF" or "free"; null for the id of any other application
     */
    public static String nameOf(int application) {
        if (application == NDEF) {
            return "NDEF";
        }
        int code = application >> 8;
        return (application & 0xFF) == 0 && code >= 0 && code < ADMINISTRATION_CODES.length
            ? ADMINISTRATION_CODES[code] : null;
    }

    /**
     * An application id in words, its two bytes as the card stores them, so that neither order
     * can be misread: its name when {@link #nameOf} gives one, otherwise its function cluster and
     * application code (the directory's application note writes an id cluster first, the card
     * stores the application code first).
     *
     * @param application the application id, in the card's order
     * @return such as "NDEF (stored 03 E1)", "defect (stored 01 00)", or "function cluster 08,
     *     application code 01 (stored 01 08)"
     */
    public static String describe(int application) {
        String name = nameOf(application);
        int code = application >> 8 & 0xFF;
        int cluster = application & 0xFF;
        String stored = String.format(Locale.ROOT, "(stored %02X %02X)", code, cluster);
        return name != null ? name + " " + stored : String.format(Locale.ROOT,
            "function cluster %02X, application code %02X %s", cluster, code, stored);
    }

    /**
     * The sectors of an application, in order.
     *
     * @param application the application id, such as {@link #NDEF}
     * @return its sectors, perhaps none
     */
    public List<Integer> sectorsOf(int application) {
        List<Integer> sectors = new ArrayList<>();
        for (int sector = 1; sector < applications.length; sector++) {
            if (sector != SECOND_SECTOR && applications[sector] == application) {
                sectors.add(sector);
            }
        }
        return sectors;
    }

    /**
     * Whether {@code sector} holds the directory: sector 0, and sector 16 in version 2.
     *
     * @param sector a sector number
     * @return whether the directory is there
     */
    public boolean holdsDirectory(int sector) {
        return sector == 0 || version == 2 && sector == SECOND_SECTOR;
    }

    private void checkSector(int sector) {
        if (sector < 0 || sector >= applications.length) {
            throw new IllegalArgumentException("this directory (version " + version + ") covers sectors 0 to "
                + (applications.length - 1) + ", not " + sector);
        }
        if (holdsDirectory(sector)) {
            throw new IllegalArgumentException("sector " + sector + " holds the directory itself");
        }
    }

    /**
     * The general-purpose byte for sector 0's trailer: a directory is there, of this version,
     * on a card of several applications.
     *
     * @return {@code C1} or {@code C2}
     */
    public int generalPurposeByte() {
        return DIRECTORY_PRESENT | MULTI_APPLICATION | version;
    }

    /**
     * Blocks 1 and 2 of sector 0: the CRC, the info byte, and the ids of sectors 1 to 15.
     *
     * @return 32 bytes
     */
    public byte[] firstPart() {
        return part(FIRST_PART_BYTES, info, 1, 15);
    }

    /**
     * Blocks 0 to 2 of sector 16: the CRC, its info byte, and the ids of sectors 17 to 39.
     *
     * @return 48 bytes; null for version 1, which has no second part
     */
    public byte[] secondPart() {
        return version == 2 ? part(SECOND_PART_BYTES, secondInfo, 17, 23) : null;
    }

    private byte[] part(int bytes, int infoByte, int firstSector, int count) {
        byte[] part = new byte[bytes];
        part[1] = (byte) infoByte;
        for (int i = 0; i < count; i++) {
            part[2 + 2 * i] = (byte) (applications[firstSector + i] >> 8);
            part[3 + 2 * i] = (byte) applications[firstSector + i];
        }
        part[0] = (byte) crc(part, 1, bytes - 1);
        return part;
    }

    /**
     * Whether {@code other} is a directory of the same version, info bytes and applications.
     *
     * @param other the object to compare with
     * @return whether it is the same directory
     */
    @Override
    public boolean equals(Object other) {
        if (!(other instanceof ApplicationDirectory)) {
            return false;
        }
        ApplicationDirectory directory = (ApplicationDirectory) other;
        return version == directory.version && info == directory.info && secondInfo == directory.secondInfo
            && Arrays.equals(applications, directory.applications);
    }

    /**
     * A hash of the directory.
     *
     * @return the hash
     */
    @Override
    public int hashCode() {
        return Arrays.hashCode(applications) * 31 + version;
    }

    /**
     * The directory in words: its version, then each application's sectors.
     *
     * @return such as "application directory version 1: NDEF (stored 03 E1) in sectors [1, 2, ...]"
     */
    @Override
    public String toString() {
        StringBuilder text = new StringBuilder("application directory version " + version + ":");
        List<Integer> seen = new ArrayList<>();
        for (int sector = 1; sector < applications.length; sector++) {
            int application = applications[sector];
            if (!holdsDirectory(sector) && !seen.contains(application)) {
                seen.add(application);
                text.append(" ").append(describe(application)).append(" in sectors ").append(sectorsOf(application))
                    .append(';');
            }
        }
        text.setLength(text.length() - 1);
        return text.toString();
    }
}
