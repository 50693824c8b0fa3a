package qorv;

/**
 * The card reader's whole command set, one native method per function of the reader library.
 *
 * <p>Byte arrays travel as {@code char[]}: each element carries one byte in its low 8 bits;
 * bytes coming back arrive as values 0 to 255. Result cells are one-element {@code int[]} or
 * {@code short[]} arrays. Every method returns the reader library's status (0 for success) or
 * -1 when the bridge refuses the call or, for methods that read data back, when the library
 * failed. The bridge keeps no state; the reader handle from {@link #qo_init} is passed back with
 * every call.
 *
 * <p>The native bridge is loaded when the class is first used: from {@code java.library.path}
 * if it is there, otherwise from this jar. The system property {@code javatq640.reader} names a
 * reader library to load first ({@code simulator}: the simulated reader in the jar);
 * {@code javatq640.tmpdir} names the folder the bridge is extracted to. When the bridge or the
 * reader library cannot be loaded, the first use of the class throws
 * {@link UnsatisfiedLinkError}, naming every path tried and what to mend, and every later use
 * {@link NoClassDefFoundError}, as for any class that could not be initialised.
 */
public class JavaTQ640 {
    static {
        NativeLoader.load();
    }

    /** An instance, for code that calls the methods on one; they are all static. */
    public JavaTQ640() {
    }

    /**
     * Opens the reader.
     *
     * @param a the port (the simulated reader: 1 to 16)
     * @param b the speed in baud
     * @return the reader handle, which every other method takes first; a negative value is a failure
     */
    public static native int qo_init(int a, int b);
    /**
     * Closes the reader.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call
     */
    public static native short qo_exit(int handle);
    /**
     * Asks the field for a memory card: its ATQA into the cell (0 to 65535).
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param a 0 for idle cards only, 1 for all cards (waking a halted one)
     * @param cell receives the ATQA in element 0
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call (the cell is written whatever the library answers)
     */
    public static native short qo_request(int handle, int a, int[] cell);
    /**
     * Anticollision: the UID of the card that answers.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param a passed to the reader library
     * @param cell receives the UID in element 0, byte 0 in the low bits
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call (the cell is written whatever the library answers)
     */
    public static native short qo_anticoll(int handle, int a, int[] cell);
    /**
     * Selects the card with this UID: its SAK into the cell (0 to 255).
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param a the UID from {@link #qo_anticoll}
     * @param cell receives the SAK in element 0
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call (the cell is written whatever the library answers)
     */
    public static native short qo_select(int handle, int a, short[] cell);
    /**
     * Request, anticollision and select in one: the UID into the cell.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param a as for {@link #qo_request}
     * @param cell receives the UID in element 0
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call (the cell is written whatever the library answers)
     */
    public static native short qo_card(int handle, int a, int[] cell);
    /**
     * Halts the selected card.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call
     */
    public static native short qo_halt(int handle);

    /**
     * Loads a 6-byte key into the reader for a sector.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param a 0 for key A, 1 for key B
     * @param b the sector
     * @param key the key's 6 bytes in elements 0 to 5
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call
     */
    public static native short qo_load_key(int handle, int a, int b, char[] key);
    /**
     * Authenticates a sector with the key loaded for it.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param a 0 for key A, 1 for key B
     * @param b the sector
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call
     */
    public static native short qo_authentication(int handle, int a, int b);
    /**
     * Reads a 16-byte block into elements 0 to 15.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param a the block
     * @param data at least 16 elements; receives the block, values 0 to 255
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call or the library fails (the arrays are then unchanged)
     */
    public static native short qo_read(int handle, int a, char[] data);
    /**
     * Writes a 16-byte block from elements 0 to 15.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param a the block
     * @param data at least 16 elements: the block
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call
     */
    public static native short qo_write(int handle, int a, char[] data);
    /**
     * Makes a block a value block holding a value.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param a the block
     * @param b the value
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call
     */
    public static native short qo_initval(int handle, int a, int b);
    /**
     * Reads a value block's value into the cell.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param a the block
     * @param cell receives the value in element 0
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call or the library fails (the arrays are then unchanged)
     */
    public static native short qo_readval(int handle, int a, int[] cell);
    /**
     * Loads the card's transfer register with a block's value plus an amount.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param a the block
     * @param b the amount
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call
     */
    public static native short qo_increment(int handle, int a, int b);
    /**
     * Loads the card's transfer register with a block's value minus an amount.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param a the block
     * @param b the amount
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call
     */
    public static native short qo_decrement(int handle, int a, int b);
    /**
     * Writes the card's transfer register to a block.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param a the block
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call
     */
    public static native short qo_transfer(int handle, int a);
    /**
     * Loads the card's transfer register with a block's value.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param a the block
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call
     */
    public static native short qo_restore(int handle, int a);

    /**
     * Resets (powers up) the CPU card: its answer to reset into the reply.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param cell receives the reply's length (0 to 255) in element 0
     * @param reply receives the answer to reset, as many elements as fit
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call or the library fails (the arrays are then unchanged)
     */
    public static native short qo_cpureset(int handle, short[] cell, char[] reply);
    /**
     * Sends a command APDU to the CPU card: the response (data, then SW1 SW2) into the reply.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param count the command's length, 0 to 512
     * @param command the command in elements 0 to count-1
     * @param cell receives the reply's length (0 to 255) in element 0
     * @param reply receives the response, as many elements as fit
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call or the library fails (the arrays are then unchanged)
     */
    public static native short qo_cpuapdu(int handle, short count, char[] command, short[] cell, char[] reply);
    /**
     * Sends a command APDU to the CPU card, as {@link #qo_cpuapdu} does.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param count the command's length, 0 to 512
     * @param command the command in elements 0 to count-1
     * @param cell receives the reply's length (0 to 255) in element 0
     * @param reply receives the response, as many elements as fit
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call or the library fails (the arrays are then unchanged)
     */
    public static native short qo_cpuapdusource(int handle, short count, char[] command, short[] cell, char[] reply);
    /**
     * Takes the CPU card down.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call
     */
    public static native short qo_cpudown(int handle);

    /**
     * Sounds the beeper.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param a the duration in tens of milliseconds (its low 8 bits)
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call
     */
    public static native short qo_beep(int handle, int a);
    /**
     * Sets the display's brightness.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param a the level
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call
     */
    public static native short qo_setbright(int handle, int a);
    /**
     * Sets the reader's control mode.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param a the mode
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call
     */
    public static native short qo_ctl_mode(int handle, int a);
    /**
     * Sets the display mode.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param a the mode
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call
     */
    public static native short qo_disp_mode(int handle, int a);
    /**
     * Shows a text: every element, then a zero byte.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param text the text's bytes, at most 511 elements
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call
     */
    public static native short qo_disp_str(int handle, char[] text);
    /**
     * Writes raw display bytes.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param a the offset in the display
     * @param count how many bytes, 0 to 512
     * @param data the bytes in elements 0 to count-1
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call
     */
    public static native short qo_high_disp(int handle, int a, short count, char[] data);

    /**
     * Reads the clock in BCD into the data.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param data receives the clock's bytes; every element is written
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call or the library fails (the arrays are then unchanged)
     */
    public static native short qo_gettime(int handle, char[] data);
    /**
     * Reads the clock in binary into the data.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param data receives the clock's bytes; every element is written
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call or the library fails (the arrays are then unchanged)
     */
    public static native short qo_gettimehex(int handle, char[] data);
    /**
     * Sets the clock from BCD bytes.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param data the clock's bytes, at most 512 elements
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call
     */
    public static native short qo_settime(int handle, char[] data);
    /**
     * Sets the clock from binary bytes.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param data the clock's bytes, at most 512 elements
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call
     */
    public static native short qo_settimehex(int handle, char[] data);
    /**
     * Writes bytes to the reader's EEPROM.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param a the address
     * @param count how many bytes, 0 to 512
     * @param data the bytes in elements 0 to count-1
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call
     */
    public static native short qo_swr_eeprom(int handle, int a, int count, char[] data);
    /**
     * Reads bytes from the reader's EEPROM.
     *
     * @param handle the reader handle from {@link #qo_init}
     * @param a the address
     * @param count how many bytes, 0 to 512
     * @param data receives the bytes in elements 0 to count-1
     * @return the reader library's status, 0 for success; -1 when the bridge refuses the call or the library fails (the arrays are then unchanged)
     */
    public static native short qo_srd_eeprom(int handle, int a, int count, char[] data);
}
