package qorv.simulator;

import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import qorv.SimulatorControl;

/**
 * A CPU card to make: the simulated reader's own (its files as the simulated reader's page lists
 * them), or one with the MF alone, then DFs and transparent EFs added under it, and the
 * historical bytes of its answer to reset. The card answers SELECT, READ BINARY, UPDATE BINARY,
 * GET CHALLENGE and GET RESPONSE as the simulated reader's own card does.
 *
 * <pre>{@code
 * reader.insert(CpuCardBuilder.withMasterFileOnly()
 *     .historicalBytes("PURSE".getBytes(StandardCharsets.US_ASCII))
 *     .dedicatedFile(0x5000, CpuCardBuilder.MASTER_FILE, Hex.parse("A000000123"))
 *     .elementaryFile(0x5001, 0x5000, 1, Hex.parse("00002710")));
 * }</pre>
 */
public final class CpuCardBuilder {
    /** The MF's identifier, 3F00: the DF every file is under. */
    public static final int MASTER_FILE = 0x3F00;
    /** The most bytes an EF holds here: READ and UPDATE BINARY reach them with 15-bit offsets. */
    public static final int MOST_FILE_BYTES = 0x7FFF;

    private final boolean standardFiles;
    private byte[] historical;
    private final List<File> files = new ArrayList<>();
    private final Set<Integer> dedicated = new HashSet<>();

    private static final class File {
        final int id;
        final int parent;
        final boolean dedicated;
        final int shortId;
        final byte[] name;
        final byte[] content;
        /** One of the simulated reader's own files, which the card has already. */
        boolean standard;

        File(int id, int parent, boolean dedicated, int shortId, byte[] name, byte[] content) {
            this.id = id;
            this.parent = parent;
            this.dedicated = dedicated;
            this.shortId = shortId;
            this.name = name.clone();
            this.content = content.clone();
        }
    }

    private CpuCardBuilder(boolean standardFiles) {
        this.standardFiles = standardFiles;
        dedicated.add(MASTER_FILE);
        if (standardFiles) {
            // Their identifiers, short identifiers and DF name, so that a file added is checked against them.
            elementaryFile(0x2F00, MASTER_FILE, 30, new byte[0]);
            elementaryFile(0x0001, MASTER_FILE, 1, new byte[0]);
            dedicatedFile(0x1000, MASTER_FILE, new byte[] {(byte) 0xF0, 0x51, 0x53, 0x49, 0x4D, 0x41, 0x50});
            elementaryFile(0x1001, 0x1000, 1, new byte[0]);
            for (File file : files) {
                file.standard = true;
            }
        }
    }

    /**
     * The simulated reader's own card: MF 3F00 holding EF 2F00, EF 0001 and DF 1000 (named
     * F0 51 53 49 4D 41 50), which holds EF 1001; "SIM-CPU-01" in its answer to reset.
     *
     * @return the builder
     */
    public static CpuCardBuilder standard() {
        return new CpuCardBuilder(true);
    }

    /**
     * A card with the MF alone.
     *
     * @return the builder
     */
    public static CpuCardBuilder withMasterFileOnly() {
        return new CpuCardBuilder(false);
    }

    /**
     * The historical bytes of the card's answer to reset, which follow T=0 and T=1 offered.
     *
     * @param bytes 0 to 15 bytes
     * @return this builder
     * @throws NullPointerException if {@code bytes} is null
     * @throws IllegalArgumentException if there are more than 15
     */
    public CpuCardBuilder historicalBytes(byte[] bytes) {
        if (bytes == null) {
            throw new NullPointerException("bytes is null");
        }
        if (bytes.length > 15) {
            throw new IllegalArgumentException("an answer to reset has 0 to 15 historical bytes, not " + bytes.length);
        }
        historical = bytes.clone();
        return this;
    }

    /**
     * Adds a DF.
     *
     * @param id its file identifier
     * @param parent the DF holding it: {@link #MASTER_FILE}, or one added before
     * @param name its name (an application identifier), 1 to 16 bytes, or empty for none
     * @return this builder
     * @throws NullPointerException if {@code name} is null
     * @throws IllegalArgumentException if the identifier is not 0000 to FFFE or is in use, the
     *     parent is no DF added before, or the name is longer than 16 bytes or in use
     */
    public CpuCardBuilder dedicatedFile(int id, int parent, byte[] name) {
        if (name == null) {
            throw new NullPointerException("name is null");
        }
        if (name.length > 16) {
            throw new IllegalArgumentException("a DF's name has up to 16 bytes, not " + name.length);
        }
        checkPlace(id, parent);
        for (File file : files) {
            if (name.length > 0 && java.util.Arrays.equals(file.name, name)) {
                throw new IllegalArgumentException(String.format("DF %04X has that name already", file.id));
            }
        }
        add(new File(id, parent, true, 0, name, new byte[0]));
        dedicated.add(id);
        return this;
    }

    /**
     * Adds a transparent EF.
     *
     * @param id its file identifier
     * @param parent the DF holding it: {@link #MASTER_FILE}, or one added before
     * @param shortId its short identifier within the DF, 1 to 30, or 0 for none
     * @param content its bytes, up to {@link #MOST_FILE_BYTES}
     * @return this builder
     * @throws NullPointerException if {@code content} is null
     * @throws IllegalArgumentException if the identifier is not 0000 to FFFE or is in use, the
     *     parent is no DF added before, the short identifier is out of range or taken in that DF,
     *     or the content is too long
     */
    public CpuCardBuilder elementaryFile(int id, int parent, int shortId, byte[] content) {
        if (content == null) {
            throw new NullPointerException("content is null");
        }
        if (content.length > MOST_FILE_BYTES) {
            throw new IllegalArgumentException("an EF holds up to " + MOST_FILE_BYTES + " bytes here, not "
                + content.length);
        }
        if (shortId < 0 || shortId > 30) {
            throw new IllegalArgumentException("a short identifier is 1 to 30 (0 for none), not " + shortId);
        }
        checkPlace(id, parent);
        for (File file : files) {
            if (shortId != 0 && !file.dedicated && file.parent == parent && file.shortId == shortId) {
                throw new IllegalArgumentException(String.format("EF %04X has short identifier %d in DF %04X already",
                    file.id, shortId, parent));
            }
        }
        add(new File(id, parent, false, shortId, new byte[0], content));
        return this;
    }

    /** Refuses an identifier out of range or in use, and a parent that is no DF of the card's. */
    private void checkPlace(int id, int parent) {
        if (id < 0 || id > 0xFFFE || id == MASTER_FILE) {
            throw new IllegalArgumentException(String.format("a file identifier is 0000 to FFFE, not the MF's 3F00:"
                + " %X", id));
        }
        if (!dedicated.contains(parent)) {
            throw new IllegalArgumentException(String.format("file %04X: its parent %04X is no DF of the card (the MF"
                + " is 3F00; a DF is added before its files)", id, parent));
        }
        for (File other : files) {
            if (other.id == id) {
                throw new IllegalArgumentException(String.format("the card has a file %04X already", id));
            }
        }
    }

    private void add(File file) {
        files.add(file);
    }

    /** Makes the card on the attached reader's port, out of the field: its identifier. */
    int make(int port) {
        int id = Statuses.check(SimulatorControl.addCpuCard(port, standardFiles, historical), "making the CPU card");
        for (File file : files) {
            if (file.standard) {
                continue;
            }
            Statuses.check(SimulatorControl.addCpuFile(port, id, file.id, file.parent, file.dedicated, file.shortId,
                file.name, file.content), String.format("adding file %04X", file.id));
        }
        return id;
    }
}
