package qorv.simulator;

/**
 * The reader library's 33 functions, as a moment to choose: "during the next transfer" is
 * {@code during(ReaderCall.TRANSFER)}. Each names its function, {@code qo_transfer} for
 * {@link #TRANSFER}, as {@link qorv.JavaTQ640} declares it.
 */
public enum ReaderCall {
    /** {@code qo_init}: opening the reader. */
    INIT("qo_init", Writes.NOTHING),
    /** {@code qo_exit}: closing it. */
    EXIT("qo_exit", Writes.NOTHING),
    /** {@code qo_request}. */
    REQUEST("qo_request", Writes.NOTHING),
    /** {@code qo_anticoll}. */
    ANTICOLL("qo_anticoll", Writes.NOTHING),
    /** {@code qo_select}. */
    SELECT("qo_select", Writes.NOTHING),
    /** {@code qo_card}: request, anticollision and select. */
    CARD("qo_card", Writes.NOTHING),
    /** {@code qo_halt}. */
    HALT("qo_halt", Writes.NOTHING),
    /** {@code qo_load_key}: into the reader. */
    LOAD_KEY("qo_load_key", Writes.NOTHING),
    /** {@code qo_authentication}. */
    AUTHENTICATION("qo_authentication", Writes.NOTHING),
    /** {@code qo_read}: a block. */
    READ("qo_read", Writes.NOTHING),
    /** {@code qo_write}: a block, written to the card. */
    WRITE("qo_write", Writes.MEMORY_CARD),
    /** {@code qo_initval}: a value block, written to the card. */
    INITVAL("qo_initval", Writes.MEMORY_CARD),
    /** {@code qo_readval}. */
    READVAL("qo_readval", Writes.NOTHING),
    /** {@code qo_increment}: into the card's transfer register, not its memory. */
    INCREMENT("qo_increment", Writes.NOTHING),
    /** {@code qo_decrement}: into the card's transfer register, not its memory. */
    DECREMENT("qo_decrement", Writes.NOTHING),
    /** {@code qo_transfer}: the transfer register, written to a block of the card. */
    TRANSFER("qo_transfer", Writes.MEMORY_CARD),
    /** {@code qo_restore}: into the card's transfer register, not its memory. */
    RESTORE("qo_restore", Writes.NOTHING),
    /** {@code qo_cpureset}. */
    CPURESET("qo_cpureset", Writes.NOTHING),
    /** {@code qo_cpuapdu}: a command to the CPU card, which may write to it. */
    CPUAPDU("qo_cpuapdu", Writes.CPU_CARD),
    /** {@code qo_cpuapdusource}: a command to the CPU card, which may write to it. */
    CPUAPDUSOURCE("qo_cpuapdusource", Writes.CPU_CARD),
    /** {@code qo_cpudown}. */
    CPUDOWN("qo_cpudown", Writes.NOTHING),
    /** {@code qo_beep}. */
    BEEP("qo_beep", Writes.NOTHING),
    /** {@code qo_setbright}. */
    SETBRIGHT("qo_setbright", Writes.NOTHING),
    /** {@code qo_ctl_mode}. */
    CTL_MODE("qo_ctl_mode", Writes.NOTHING),
    /** {@code qo_disp_mode}. */
    DISP_MODE("qo_disp_mode", Writes.NOTHING),
    /** {@code qo_disp_str}. */
    DISP_STR("qo_disp_str", Writes.NOTHING),
    /** {@code qo_high_disp}. */
    HIGH_DISP("qo_high_disp", Writes.NOTHING),
    /** {@code qo_gettime}. */
    GETTIME("qo_gettime", Writes.NOTHING),
    /** {@code qo_gettimehex}. */
    GETTIMEHEX("qo_gettimehex", Writes.NOTHING),
    /** {@code qo_settime}. */
    SETTIME("qo_settime", Writes.NOTHING),
    /** {@code qo_settimehex}. */
    SETTIMEHEX("qo_settimehex", Writes.NOTHING),
    /** {@code qo_swr_eeprom}: the reader's EEPROM, not a card's. */
    SWR_EEPROM("qo_swr_eeprom", Writes.NOTHING),
    /** {@code qo_srd_eeprom}. */
    SRD_EEPROM("qo_srd_eeprom", Writes.NOTHING);

    /** What a call writes to a card. */
    enum Writes {
        NOTHING, MEMORY_CARD, CPU_CARD
    }

    private final String function;
    private final Writes writes;

    ReaderCall(String function, Writes writes) {
        this.function = function;
        this.writes = writes;
    }

    /**
     * The reader library's name of the function.
     *
     * @return such as "qo_transfer"
     */
    public String function() {
        return function;
    }

    Writes writes() {
        return writes;
    }

    /**
     * The function's name.
     *
     * @return such as "qo_transfer"
     */
    @Override
    public String toString() {
        return function;
    }
}
