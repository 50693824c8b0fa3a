package qorv.reader;

/**
 * What a status means: the statuses of the simulated reader and of the PC/SC reader library
 * ({@code lib/pcsc}), and the bridge's own -1. {@link ReaderException#reason()} gives the one a
 * failure carries; its message says it in words.
 *
 * <p>{@link Reader#open} reports its status as a negative handle: -7 is {@link #OUT_OF_RANGE},
 * -13 {@link #PORT_BUSY}, -16 {@link #PCSC_FAILURE}. Another reader library may give statuses
 * this table does not name; they are reported as numbers, and the reader library's own
 * documentation says what they mean.
 */
public enum ReaderStatus {
    /**
     * -1, from the bridge, not the reader library: a call refused before the reader library was
     * called (an argument that the API checks first, so never from {@code qorv.reader}), or a
     * call that reads data back ({@code qo_read}, {@code qo_cpureset}, {@code qo_cpuapdu},
     * {@code qo_gettime}, {@code qo_srd_eeprom}...) that the reader library failed: the bridge
     * does not pass on the library's own status then. Where {@code qorv.reader} finds the cause
     * of such a failure (a block read's), {@link ReaderException#reason()} names the cause
     * instead, the status staying -1.
     */
    BRIDGE_FAILURE(-1, "the call was refused by the bridge, or the reader library failed a call that reads data"
        + " back (the bridge does not pass on the library's status)"),
    /** 0: success. */
    OK(0, "success"),
    /**
     * 1: no card answers: the field is empty, or the card is in a state that does not answer the
     * call (still in a session, or halted), or has another UID. The PC/SC reader library also
     * gives it for a card removed, unpowered or unresponsive.
     */
    NO_CARD(1, "no card answers: none in the field, or the card is in a state that does not answer"
        + " (still in a session, or halted)"),
    /** 2: the operation needs a selected card, and none is. */
    NOT_SELECTED(2, "no card is selected"),
    /** 3: authentication failed: a wrong key, or a key type that does not open the sector, or no key loaded. */
    AUTHENTICATION_FAILED(3, "wrong key, or the key type does not open this sector"),
    /** 4: the block's sector is not the one authenticated. */
    NOT_AUTHENTICATED(4, "the block's sector is not the one authenticated: authenticate it first"),
    /** 5: the sector's access bits do not allow the operation with the key it was authenticated with. */
    ACCESS_DENIED(5, "the sector's access bits do not allow this with the key it was authenticated with"),
    /** 6: the block does not hold a well-formed value. */
    NOT_A_VALUE_BLOCK(6, "the block does not hold a value"),
    /**
     * 7: an argument out of range: a port, speed, block, sector, mode or length the reader does
     * not have; from {@code qo_init}, also a card image the simulated reader refused.
     */
    OUT_OF_RANGE(7, "an argument is out of the reader's range"),
    /** 8: a CPU-card exchange before a reset or after power-down. */
    CPU_CARD_NOT_POWERED(8, "the CPU card is not powered: reset it first"),
    /** 9: an impossible date or time, or a clock byte that is not BCD. */
    BAD_DATE(9, "an impossible date or time, or a byte that is not BCD"),
    /** 10: the EEPROM address and count reach beyond its end. */
    EEPROM_RANGE(10, "the address and count reach beyond the EEPROM"),
    /** 11: an increment or decrement past the 32-bit signed range. */
    VALUE_OVERFLOW(11, "the value would leave the 32-bit signed range"),
    /** 12: the handle names no open reader. */
    NOT_OPEN(12, "the handle names no open reader"),
    /** 13: the port is already open in this process. */
    PORT_BUSY(13, "the port is already open in this process: close the reader that holds it"),
    /** 14: the simulated reader could not save its card image on closing; the reader stays open. */
    SAVE_FAILED(14, "the card image could not be saved; the reader stays open, to try again"),
    /**
     * 15: not supported by this reader library: the PC/SC reader library has no beeper, display,
     * clock or EEPROM, and a PC/SC reader may lack a storage-card command.
     */
    NOT_SUPPORTED(15, "not supported by this reader library (over PC/SC: no beeper, display, clock or EEPROM)"),
    /**
     * 16: a PC/SC failure: no PC/SC service, no reader for either card, or another PC/SC error
     * ({@code QORV_PCSC_TRACE=1} prints which).
     */
    PCSC_FAILURE(16, "a PC/SC failure: no PC/SC service, no PC/SC reader for the card, or another PC/SC error"
        + " (QORV_PCSC_TRACE=1 prints which)"),
    /** 17: the CPU card's reply is longer than 255 bytes, which its length byte cannot carry. */
    REPLY_TOO_LONG(17, "the CPU card's reply is longer than 255 bytes");

    private final int code;
    private final String meaning;

    ReaderStatus(int code, String meaning) {
        this.code = code;
        this.meaning = meaning;
    }

    /**
     * The status as the call returns it.
     *
     * @return the status number
     */
    public int code() {
        return code;
    }

    /**
     * What the status means, in a few words.
     *
     * @return its meaning, such as "wrong key, or the key type does not open this sector"
     */
    public String meaning() {
        return meaning;
    }

    /**
     * The status with this number.
     *
     * @param code a status as a call returns it (for {@code qo_init}'s negative handles, its
     *     negation: 7 for -7)
     * @return the status, or null for a number this table does not name
     */
    public static ReaderStatus of(int code) {
        for (ReaderStatus status : values()) {
            if (status.code == code) {
                return status;
            }
        }
        return null;
    }
}
