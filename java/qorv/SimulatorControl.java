package qorv;

/**
 * The simulated reader's control surface, one native method per function, as {@link JavaTQ640}
 * gives the reader's: what a test does from outside to a simulated reader and its cards. The
 * package {@code qorv.simulator} is the API built on it; these methods take and return plain
 * numbers and arrays, and are documented for that layer.
 *
 * <p>Each method takes the port of a reader attached with {@link #attach} and returns a status:
 * 0 or more on success (a port, a card's identifier, a length), and on a refusal, when nothing
 * changed, one of the negative statuses below. An argument the native side cannot carry (a null
 * or short array where one is needed) is refused with {@link #BAD_ARGUMENT}, without a call.
 *
 * <p>The native side is {@code javaTQ640sim}, loaded when the class is first used, after the
 * bridge: from {@code java.library.path}, or else from the jar. It calls the simulated reader the
 * bridge calls; when the reader library this JVM loaded is not the simulated one (another was
 * named by {@code javatq640.reader}, or found by the system), the first use of the class throws
 * {@link UnsatisfiedLinkError} saying so. With no reader library named, the jar's simulated
 * reader is the one loaded, unless the bridge is on {@code java.library.path}.
 */
public final class SimulatorControl {
    static {
        NativeLoader.loadSimulatorControl();
    }

    /** An argument out of its range, or a null or short array. */
    public static final int BAD_ARGUMENT = -1;
    /** The port holds no attached reader. */
    public static final int NOT_ATTACHED = -2;
    /** The port is open or attached already, or no port is free. */
    public static final int PORT_TAKEN = -3;
    /** The reader knows no such card, or not of the kind asked. */
    public static final int NO_SUCH_CARD = -4;
    /** The reader knows a memory card with that UID already. */
    public static final int SAME_UID = -5;
    /** The reader knows 16 cards already. */
    public static final int TOO_MANY_CARDS = -6;
    /** Not a card image; the error array says why. */
    public static final int NOT_AN_IMAGE = -7;
    /** A CPU card file that breaks the card's rules, or no such EF. */
    public static final int BAD_FILE = -8;
    /** Another CPU card is in the contact slot. */
    public static final int SLOT_TAKEN = -9;
    /** An outcome for a call that writes nothing to that card, or none for a memory card's write. */
    public static final int NO_OUTCOME = -10;

    /**
     * The first port of the readers that exist only while attached (17): the first attachments
     * get ports 17 to 64, and a port once detached never names a reader again.
     */
    public static final int FIRST_OWN_PORT = 17;
    /** How many readers of tests' own may be attached at a time (48). */
    public static final int OWN_READERS = 48;

    /** {@link #schedule}'s action: the card is taken out of the field. */
    public static final int TAKE_OUT = 0;
    /** {@link #schedule}'s action: the card is put into the field. */
    public static final int PUT_IN = 1;

    /** No outcome: the call writes nothing to the card (a CPU card's command: unwritten). */
    public static final int NO_OUTCOME_GIVEN = 0;
    /** The interrupted write left the old bytes. */
    public static final int UNWRITTEN = 1;
    /** The interrupted write left the new bytes: the card left before it answered. */
    public static final int WRITTEN = 2;
    /** The interrupted write left the block's first bytes new and the rest old. */
    public static final int TORN = 3;

    /** {@link #cardImage}'s form: the one the image was loaded in, raw for a card made in code. */
    public static final int AS_LOADED = 0;
    /** {@link #cardImage}'s form: raw, every block in order. */
    public static final int RAW = 1;
    /** {@link #cardImage}'s form: hex text, a block a line. */
    public static final int HEX_TEXT = 2;

    private SimulatorControl() {
    }

    /**
     * Attaches a reader, its field empty and its clock running with the host's.
     *
     * @param port 1 to 16, a port of tests' own that a free reader answers to now, or 0 for the
     *     first free reader of tests' own
     * @return the port, or a negative status
     */
    public static native int attach(int port);

    /**
     * Detaches a reader: open, it is closed (the program's handle then names no open reader),
     * its cards go, and a reader of tests' own answers to a new port from now on.
     *
     * @param port the reader's port
     * @return 0, or a negative status
     */
    public static native int detach(int port);

    /**
     * Makes a fresh memory card, out of the field: both keys FF..FF, access bytes FF 07 80 69.
     *
     * @param port the reader's port
     * @param kilobytes 1 or 4
     * @param uid the UID's 4 bytes
     * @return the card's identifier, or a negative status
     */
    public static native int addMemoryCard(int port, int kilobytes, byte[] uid);

    /**
     * Makes a memory card from an image file's content, raw or hex text, out of the field.
     *
     * @param port the reader's port
     * @param content the file's bytes
     * @param error receives why an image is refused, as a zero-terminated ASCII string
     * @return the card's identifier, or a negative status
     */
    public static native int addMemoryCardImage(int port, byte[] content, byte[] error);

    /**
     * Makes a CPU card, out of the field.
     *
     * @param port the reader's port
     * @param standardFiles the simulated reader's own files, or else the MF alone
     * @param historical its answer to reset's historical bytes (0 to 15), or null for "SIM-CPU-01"
     * @return the card's identifier, or a negative status
     */
    public static native int addCpuCard(int port, boolean standardFiles, byte[] historical);

    /**
     * Adds a file to a CPU card.
     *
     * @param port the reader's port
     * @param card the card's identifier
     * @param id the file identifier
     * @param parent the identifier of the DF that holds it (0x3F00: the MF)
     * @param dedicated a DF, or else a transparent EF
     * @param shortId an EF's short identifier, 1 to 30, or 0 for none
     * @param name a DF's name, 0 to 16 bytes (empty for an EF)
     * @param content an EF's bytes, up to 32767 (empty for a DF)
     * @return 0, or a negative status
     */
    public static native int addCpuFile(int port, int card, int id, int parent, boolean dedicated, int shortId,
        byte[] name, byte[] content);

    /**
     * Reads a memory card's block directly, with no key.
     *
     * @param port the reader's port
     * @param card the card's identifier
     * @param block the block
     * @param data receives the block's 16 bytes
     * @return 0, or a negative status
     */
    public static native int readBlock(int port, int card, int block, byte[] data);

    /**
     * Writes a memory card's block directly, with no key.
     *
     * @param port the reader's port
     * @param card the card's identifier
     * @param block the block
     * @param data the block's 16 bytes
     * @return 0, or a negative status
     */
    public static native int writeBlock(int port, int card, int block, byte[] data);

    /**
     * A memory card as an image file's content.
     *
     * @param port the reader's port
     * @param card the card's identifier
     * @param form {@link #AS_LOADED}, {@link #RAW} or {@link #HEX_TEXT}
     * @param out receives the content when it fits; may be null, to ask the length
     * @return the content's length, or a negative status
     */
    public static native int cardImage(int port, int card, int form, byte[] out);

    /**
     * A CPU card EF's content.
     *
     * @param port the reader's port
     * @param card the card's identifier
     * @param id the EF's identifier
     * @param out receives the content when it fits; may be null, to ask the length
     * @return the content's length, or a negative status
     */
    public static native int readFile(int port, int card, int id, byte[] out);

    /**
     * Whether a card is in the field.
     *
     * @param port the reader's port
     * @param card the card's identifier
     * @return 1 in the field, 0 out of it, or a negative status
     */
    public static native int inField(int port, int card);

    /**
     * Puts a card in or takes it out: once the program has made {@code afterCalls} more calls on
     * the port (0: now), or with {@code during} at the start of its next call of that function.
     *
     * @param port the reader's port
     * @param card the card's identifier
     * @param action {@link #TAKE_OUT} or {@link #PUT_IN}
     * @param afterCalls how many calls first; 0 with {@code during}
     * @param during a reader function's name ("qo_transfer"), or null
     * @param outcome for a card taken out during a call that writes to it: {@link #UNWRITTEN},
     *     {@link #WRITTEN} or {@link #TORN}; otherwise {@link #NO_OUTCOME_GIVEN}
     * @param tornBytes with {@link #TORN}, how many of the block's bytes are new (1 to 15); else 0
     * @return 0, or a negative status
     */
    public static native int schedule(int port, int card, int action, int afterCalls, String during, int outcome,
        int tornBytes);

    /**
     * How many scheduled events have not happened yet.
     *
     * @param port the reader's port
     * @return the count, or a negative status
     */
    public static native int pendingEvents(int port);

    /**
     * How many reader calls have named the port since it was attached.
     *
     * @param port the reader's port
     * @return the count, or a negative status
     */
    public static native long calls(int port);

    /**
     * Sets the reader's clock.
     *
     * @param port the reader's port
     * @param seconds seconds since 2000-01-01 00:00:00, 0 or more
     * @param held standing still until moved, or else running on from there
     * @return 0, or a negative status
     */
    public static native int setClock(int port, long seconds, boolean held);

    /**
     * Moves the reader's clock on (or back, with a negative count).
     *
     * @param port the reader's port
     * @param seconds how far
     * @return 0, or a negative status
     */
    public static native int advanceClock(int port, long seconds);

    /**
     * Reads the reader's clock, as the program reads it: within its hundred years, 2000 to 2099
     * (moved past either end, it wraps round).
     *
     * @param port the reader's port
     * @return seconds since 2000-01-01 00:00:00, less than 100 years' worth, or a negative status
     */
    public static native long clock(int port);
}
