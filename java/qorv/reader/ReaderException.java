package qorv.reader;

/**
 * A reader operation that did not succeed: the operation (the reader-library function called),
 * the status it gave, and a message that says both in words, such as "authentication of sector 1
 * with key A failed (status 3): wrong key, or the key type does not open this sector".
 *
 * <p>{@link #reason()} names the status as {@link ReaderStatus} does, for the simulated reader,
 * the PC/SC reader library and the bridge's -1. A status -1 from a call that reads data back
 * carries no reason of the reader library's (the bridge does not pass it on); where the API
 * knows the cause all the same, {@link #reason()} names it (a read of a sector not authenticated
 * in this session is {@link ReaderStatus#NOT_AUTHENTICATED}, as a write's refusal is), the
 * message says it, and {@link #status()} stays -1.
 */
public class ReaderException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    /** The reader-library function that failed. */
    private final String operation;
    /** The status it gave. */
    private final int status;
    /** The cause the API found for a status that does not say it, or null. */
    private final ReaderStatus cause;

    /**
     * A failure of {@code operation} with {@code status}, its message in words.
     *
     * @param operation the reader-library function that failed
     * @param status the status it gave
     */
    public ReaderException(String operation, int status) {
        this(operation, status, null);
    }

    /**
     * A failure with a word on what it means.
     *
     * @param operation the reader-library function that failed
     * @param status the status it gave
     * @param detail what the status means here, or null for its usual meaning
     */
    public ReaderException(String operation, int status, String detail) {
        this(operation, status, null, detail);
    }

    /**
     * A failure of {@code action}, such as "reading block 4", with what it most likely means.
     */
    ReaderException(String operation, int status, String action, String detail) {
        this(operation, status, action, detail, null);
    }

    /**
     * A failure whose cause the API found out, where the status does not say it: a read's -1,
     * which the bridge gives whatever the reader library said.
     */
    ReaderException(String operation, int status, String action, String detail, ReaderStatus cause) {
        super((action != null ? action : action(operation)) + " failed (status " + status + "): "
            + (detail != null ? detail : meaning(operation, status)));
        this.operation = operation;
        this.status = status;
        this.cause = cause;
    }

    /**
     * The reader-library function that failed, such as {@code qo_authentication}.
     *
     * @return the function's name
     */
    public String operation() {
        return operation;
    }

    /**
     * The status the call returned, as it returned it: for {@code qo_init}, the negative handle.
     *
     * @return the status
     */
    public int status() {
        return status;
    }

    /**
     * What the failure means: the status as the simulated reader, the PC/SC reader library and
     * the bridge use it ({@code qo_init}'s -7 is {@link ReaderStatus#OUT_OF_RANGE}, say); or,
     * where the status does not say it and the API found the cause, the cause. A failed block
     * read is -1 whatever the reader library said, and is {@link ReaderStatus#NO_CARD} when the
     * card has left the field, {@link ReaderStatus#NOT_AUTHENTICATED} when its sector was not
     * authenticated in this session, {@link ReaderStatus#ACCESS_DENIED} when it was and the card
     * still answers; {@link #status()} gives the -1.
     *
     * @return the cause named, or null for a status that {@link ReaderStatus} does not name
     */
    public ReaderStatus reason() {
        return cause != null ? cause : named(operation, status);
    }

    /**
     * The status named: {@code qo_init} gives a handle, and its failures are the negated statuses
     * 7, 13 and 16 alone; any other negative handle is the reader library's own, unnamed.
     */
    private static ReaderStatus named(String operation, int status) {
        if (!opens(operation)) {
            return ReaderStatus.of(status);
        }
        return status == -7 || status == -13 || status == -16 ? ReaderStatus.of(-status) : null;
    }

    private static boolean opens(String operation) {
        return "qo_init".equals(operation);
    }

    /** The operation in words, for messages. */
    static String action(String operation) {
        switch (String.valueOf(operation)) {
            case "qo_init": return "opening the reader";
            case "qo_exit": return "closing the reader";
            case "qo_request": return "asking the field for a card (request)";
            case "qo_anticoll": return "reading the card's UID (anticollision)";
            case "qo_select": return "selecting the card";
            case "qo_card": return "finding the card";
            case "qo_halt": return "halting the card";
            case "qo_load_key": return "loading the key";
            case "qo_authentication": return "authentication";
            case "qo_read": return "reading the block";
            case "qo_write": return "writing the block";
            case "qo_initval": return "writing the value block";
            case "qo_readval": return "reading the value";
            case "qo_increment": return "the increment";
            case "qo_decrement": return "the decrement";
            case "qo_transfer": return "the transfer";
            case "qo_restore": return "the restore";
            case "qo_cpureset": return "resetting the CPU card";
            case "qo_cpuapdu":
            case "qo_cpuapdusource": return "the APDU exchange";
            case "qo_cpudown": return "powering the CPU card down";
            case "qo_beep": return "the beep";
            case "qo_setbright": return "setting the brightness";
            case "qo_ctl_mode": return "setting the control mode";
            case "qo_disp_mode": return "setting the display mode";
            case "qo_disp_str": return "showing the text";
            case "qo_high_disp": return "writing the display's bytes";
            case "qo_gettime":
            case "qo_gettimehex": return "reading the clock";
            case "qo_settime":
            case "qo_settimehex": return "setting the clock";
            case "qo_swr_eeprom": return "writing the EEPROM";
            case "qo_srd_eeprom": return "reading the EEPROM";
            default: return String.valueOf(operation);
        }
    }

    /** What {@code status} most likely means from {@code operation}. */
    static String meaning(String operation, int status) {
        String noReason = " (the bridge does not pass on the reader library's reason)";
        if (opens(operation) && status < 0) {
            ReaderStatus named = named(operation, status);
            if (named == ReaderStatus.OUT_OF_RANGE) {
                return "the port or speed is not one the reader takes (the simulated reader: ports 1 to 16, at"
                    + " 9600, 19200, 38400, 57600 or 115200 baud), or the simulated reader refused its card image"
                    + " (QORV_SIM_TRACE=1 says why)";
            }
            return named != null ? named.meaning()
                : "the reader library could not open the reader; its documentation says what " + status + " means";
        }
        if (status == -1) {
            switch (String.valueOf(operation)) {
                case "qo_read":
                    return "the reader library failed the read" + noReason + ": the block's sector not authenticated,"
                        + " its access bits denying the read, or the card gone";
                case "qo_cpureset":
                    return "no CPU card answers" + noReason;
                case "qo_cpuapdu":
                case "qo_cpuapdusource":
                    return "the exchange failed" + noReason + ": the CPU card not powered (reset it first) or gone";
                case "qo_gettime":
                case "qo_gettimehex":
                    return "the reader library could not read the clock" + noReason;
                case "qo_srd_eeprom":
                    return "the reader library failed the read" + noReason + ": an address and count beyond the EEPROM,"
                        + " say";
                default:
                    return "refused by the bridge before the reader library was called (a null or short array, or a"
                        + " count out of range), or the reader library's own -1";
            }
        }
        ReaderStatus named = ReaderStatus.of(status);
        return named != null ? named.meaning()
            : "a status that neither the simulated reader nor the PC/SC reader library gives; the reader library's"
                + " documentation says what it means";
    }
}
