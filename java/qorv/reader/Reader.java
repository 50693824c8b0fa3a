package qorv.reader;

import java.nio.charset.StandardCharsets;
import java.time.LocalDateTime;
import qorv.JavaTQ640;

/**
 * A card reader opened on a port: its memory card, its CPU card and its own peripherals.
 *
 * <p>Every call goes through {@link JavaTQ640}. Calls on one reader are serialised, since the
 * reader library need not be thread-safe; readers on different ports run side by side. A call
 * that fails throws {@link ReaderException} with the operation and its status, in words.
 *
 * <pre>{@code
 * try (Reader reader = Reader.open(1)) {
 *     MemoryCard card = reader.findCard();
 *     card.authenticate(KeyType.A, 1, MemoryCard.DEFAULT_KEY);
 *     byte[] block = card.readBlock(4);
 * }
 * }</pre>
 */
public final class Reader implements AutoCloseable {
    /** The length of the clock value, in the layout the simulated reader documents. */
    public static final int CLOCK_BYTES = 7;

    private final int handle;
    private boolean open = true;

    private Reader(int handle) {
        this.handle = handle;
    }

    /**
     * Opens the reader on {@code port} at 9600 baud.
     *
     * @param port the reader's port
     * @return the open reader
     * @throws ReaderException if the reader library cannot open it (a negative handle;
     *     {@link ReaderException#reason()} names it)
     * @throws UnsatisfiedLinkError if the native bridge or the reader library cannot be loaded,
     *     on the first use of the library in the JVM (its message names every path tried and
     *     what to mend, {@code -Djavatq640.reader=simulator} among them); later calls then
     *     throw {@link NoClassDefFoundError}, as for any class that could not be initialised
     */
    public static Reader open(int port) {
        return open(port, 9600);
    }

    /**
     * Opens the reader on {@code port} at {@code baud}; which ports and speeds exist is the
     * reader library's to say.
     *
     * @param port the reader's port
     * @param baud its speed in baud
     * @return the open reader
     * @throws ReaderException if the reader library cannot open it (a negative handle;
     *     {@link ReaderException#reason()} names it)
     * @throws UnsatisfiedLinkError if the native bridge or the reader library cannot be loaded,
     *     on the first use of the library in the JVM (see {@link #open(int)}); later calls then
     *     throw {@link NoClassDefFoundError}
     */
    public static Reader open(int port, int baud) {
        int handle = JavaTQ640.qo_init(port, baud);
        if (handle < 0) {
            throw new ReaderException("qo_init", handle, "opening the reader on port " + port + " at " + baud + " baud",
                null);
        }
        return new Reader(handle);
    }

    /**
     * The handle the reader library gave this reader.
     *
     * @return the handle
     */
    public int handle() {
        return handle;
    }

    static void check(String operation, int status) {
        check(operation, status, null);
    }

    /** Throws unless {@code status} is 0, saying {@code action} failed (null: the operation's own words). */
    static void check(String operation, int status, String action) {
        if (status != 0) {
            throw new ReaderException(operation, status, action, null);
        }
    }

    synchronized void ensureOpen() {
        if (!open) {
            throw new IllegalStateException("the reader is closed");
        }
    }

    /**
     * Finds the memory card in the field, waking it if it was halted, and selects it: request,
     * anticollision and select, giving its UID, ATQA and SAK. A card still in a session does not
     * answer a request and falls back to idle, as real cards do, so an unanswered request is
     * asked once more.
     *
     * @return the card, selected
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if no card answers
     */
    public synchronized MemoryCard findCard() {
        int[] found = activateCard();
        return new MemoryCard(this, found[0], found[1], found[2]);
    }

    /**
     * Whether a memory card is in the field, asked so that the card is left as it was found: a
     * request for all cards (asked twice, as {@link #findCard()} does), then a halt that a card
     * not selected does not accept, which sends it back to idle, or to halt if it was halted.
     * Only a card that was selected is left idle: its session had to end for it to answer.
     *
     * @return whether a card answered
     * @throws IllegalStateException if the reader is closed
     */
    public synchronized boolean memoryCardPresent() {
        ensureOpen();
        return answeredAndSentBack(null);
    }

    /**
     * The field asked so that a card is left as it was found: a request for all cards (twice,
     * as {@link #findCard()} asks), with {@code uid} given the answering card's UID read into
     * {@code uid[0]} by an anticollision, then a halt that a card not selected refuses.
     *
     * @return whether a card answered, and gave its UID if asked for it
     */
    synchronized boolean answeredAndSentBack(int[] uid) {
        int[] atqa = new int[1];
        if (JavaTQ640.qo_request(handle, 1, atqa) != 0 && JavaTQ640.qo_request(handle, 1, atqa) != 0) {
            return false;
        }
        boolean answered = uid == null || JavaTQ640.qo_anticoll(handle, 0, uid) == 0;
        JavaTQ640.qo_halt(handle);  // refused in the ready state: the card goes back where it was
        return answered;
    }

    /** Request, anticollision and select: the UID, ATQA and SAK of the card now selected. */
    synchronized int[] activateCard() {
        ensureOpen();
        int[] atqa = new int[1];
        int status = JavaTQ640.qo_request(handle, 1, atqa);
        if (status != 0) {
            status = JavaTQ640.qo_request(handle, 1, atqa);
        }
        check("qo_request", status);
        int[] uid = new int[1];
        check("qo_anticoll", JavaTQ640.qo_anticoll(handle, 0, uid));
        short[] sak = new short[1];
        check("qo_select", JavaTQ640.qo_select(handle, uid[0], sak));
        return new int[] {uid[0], atqa[0], sak[0]};
    }

    /**
     * Resets (powers up) the CPU card and returns it, with its answer to reset.
     *
     * @return the card, powered, with its answer to reset
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if no CPU card answers
     */
    public synchronized CpuCard resetCpuCard() {
        ensureOpen();
        short[] length = new short[1];
        char[] reply = new char[255];
        check("qo_cpureset", JavaTQ640.qo_cpureset(handle, length, reply));
        return new CpuCard(this, Bytes.bytes(reply, length[0]));
    }

    /**
     * Sounds the beeper for {@code tensOfMilliseconds} × 10 ms.
     *
     * @param tensOfMilliseconds the duration, in tens of milliseconds
     * @throws IllegalArgumentException unless it is 0 to 255
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the reader library fails
     */
    public synchronized void beep(int tensOfMilliseconds) {
        Arguments.inRange(tensOfMilliseconds, 0, 255, "tensOfMilliseconds");
        ensureOpen();
        check("qo_beep", JavaTQ640.qo_beep(handle, tensOfMilliseconds));
    }

    /**
     * Shows a text (ISO-8859-1) on the display.
     *
     * @param text the text
     * @throws NullPointerException if {@code text} is null
     * @throws IllegalArgumentException if it has more than 511 characters
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the reader library fails
     */
    public synchronized void display(String text) {
        Arguments.notNull(text, "text");
        byte[] bytes = text.getBytes(StandardCharsets.ISO_8859_1);
        Arguments.length(bytes, 0, Arguments.MOST_BYTES - 1, "text");  // and its terminating zero
        ensureOpen();
        check("qo_disp_str", JavaTQ640.qo_disp_str(handle, Bytes.carriers(bytes, bytes.length)));
    }

    /**
     * Writes raw display bytes at {@code offset}.
     *
     * @param offset the offset in the raw display
     * @param bytes the bytes
     * @throws NullPointerException if {@code bytes} is null
     * @throws IllegalArgumentException if it has more than 512 bytes
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the reader library fails (an offset outside the display, say)
     */
    public synchronized void displayRaw(int offset, byte[] bytes) {
        Arguments.length(bytes, 0, Arguments.MOST_BYTES, "bytes");
        ensureOpen();
        check("qo_high_disp", JavaTQ640.qo_high_disp(handle, offset, (short) bytes.length,
            Bytes.carriers(bytes, bytes.length)));
    }

    /**
     * Sets the display's brightness; which levels exist is the reader library's to say.
     *
     * @param level the brightness level
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the reader library refuses the level
     */
    public synchronized void setBrightness(int level) {
        ensureOpen();
        check("qo_setbright", JavaTQ640.qo_setbright(handle, level));
    }

    /**
     * Sets the reader's control mode.
     *
     * @param mode the mode
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the reader library refuses the mode
     */
    public synchronized void setControlMode(int mode) {
        ensureOpen();
        check("qo_ctl_mode", JavaTQ640.qo_ctl_mode(handle, mode));
    }

    /**
     * Sets the display mode.
     *
     * @param mode the mode
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the reader library refuses the mode
     */
    public synchronized void setDisplayMode(int mode) {
        ensureOpen();
        check("qo_disp_mode", JavaTQ640.qo_disp_mode(handle, mode));
    }

    /**
     * The clock's bytes in BCD, as the reader library gives them.
     *
     * @return the clock's 7 bytes
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the reader library fails
     */
    public synchronized byte[] clockBcd() {
        ensureOpen();
        char[] data = new char[CLOCK_BYTES];
        check("qo_gettime", JavaTQ640.qo_gettime(handle, data));
        return Bytes.bytes(data, CLOCK_BYTES);
    }

    /**
     * The clock's bytes in binary, as the reader library gives them.
     *
     * @return the clock's 7 bytes
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the reader library fails
     */
    public synchronized byte[] clockBinary() {
        ensureOpen();
        char[] data = new char[CLOCK_BYTES];
        check("qo_gettimehex", JavaTQ640.qo_gettimehex(handle, data));
        return Bytes.bytes(data, CLOCK_BYTES);
    }

    /**
     * Sets the clock from its 7 bytes in BCD.
     *
     * @param bytes the bytes
     * @throws NullPointerException if {@code bytes} is null
     * @throws IllegalArgumentException unless it has 7 bytes
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the reader library refuses the date
     */
    public synchronized void setClockBcd(byte[] bytes) {
        Arguments.length(bytes, CLOCK_BYTES, CLOCK_BYTES, "bytes");
        ensureOpen();
        check("qo_settime", JavaTQ640.qo_settime(handle, Bytes.carriers(bytes, bytes.length)));
    }

    /**
     * Sets the clock from its 7 bytes in binary.
     *
     * @param bytes the bytes
     * @throws NullPointerException if {@code bytes} is null
     * @throws IllegalArgumentException unless it has 7 bytes
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the reader library refuses the date
     */
    public synchronized void setClockBinary(byte[] bytes) {
        Arguments.length(bytes, CLOCK_BYTES, CLOCK_BYTES, "bytes");
        ensureOpen();
        check("qo_settimehex", JavaTQ640.qo_settimehex(handle, Bytes.carriers(bytes, bytes.length)));
    }

    /**
     * The clock as a date and time, read in the simulated reader's binary layout: year (00-99
     * for 2000-2099), month, day, hour, minute, second, weekday.
     *
     * @return the clock's date and time
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the reader library fails
     * @throws java.time.DateTimeException if the bytes are no date in that layout (a reader
     *     library with another layout: {@link #clockBinary()} and {@link #clockBcd()} give them)
     */
    public LocalDateTime clock() {
        byte[] b = clockBinary();
        try {
            return LocalDateTime.of(2000 + b[0], b[1], b[2], b[3], b[4], b[5]);
        } catch (java.time.DateTimeException e) {
            throw new java.time.DateTimeException("the clock's bytes " + Hex.format(b) + " are no date in the simulated"
                + " reader's layout (YY MM DD hh mm ss weekday): " + e.getMessage(), e);
        }
    }

    /**
     * Sets the clock, in the simulated reader's binary layout (see {@link #clock()}).
     *
     * @param time the date and time
     * @throws NullPointerException if {@code time} is null
     * @throws IllegalArgumentException if its year is not 2000 to 2099
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the reader library refuses it
     */
    public void setClock(LocalDateTime time) {
        Arguments.notNull(time, "time");
        if (time.getYear() < 2000 || time.getYear() > 2099) {
            throw new IllegalArgumentException("the clock holds years 2000 to 2099: " + time);
        }
        setClockBinary(new byte[] {(byte) (time.getYear() - 2000), (byte) time.getMonthValue(),
            (byte) time.getDayOfMonth(), (byte) time.getHour(), (byte) time.getMinute(),
            (byte) time.getSecond(), (byte) time.getDayOfWeek().getValue()});
    }

    /**
     * Reads {@code count} EEPROM bytes from {@code address}.
     *
     * @param address the EEPROM address
     * @param count how many bytes
     * @return the bytes read
     * @throws IllegalArgumentException unless {@code count} is 0 to 512
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the reader library fails (a range beyond the EEPROM, say)
     */
    public synchronized byte[] readEeprom(int address, int count) {
        Arguments.inRange(count, 0, Arguments.MOST_BYTES, "count");
        ensureOpen();
        char[] data = new char[Math.max(count, 0)];
        check("qo_srd_eeprom", JavaTQ640.qo_srd_eeprom(handle, address, count, data));
        return Bytes.bytes(data, count);
    }

    /**
     * Writes {@code bytes} to the EEPROM from {@code address}.
     *
     * @param address the EEPROM address
     * @param bytes the bytes
     * @throws NullPointerException if {@code bytes} is null
     * @throws IllegalArgumentException if it has more than 512 bytes
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the reader library fails (a range beyond the EEPROM, say)
     */
    public synchronized void writeEeprom(int address, byte[] bytes) {
        Arguments.length(bytes, 0, Arguments.MOST_BYTES, "bytes");
        ensureOpen();
        check("qo_swr_eeprom", JavaTQ640.qo_swr_eeprom(handle, address, bytes.length,
            Bytes.carriers(bytes, bytes.length)));
    }

    /**
     * Closes the reader; closing it again does nothing. When the reader library cannot close it
     * (the simulator could not save its card image, say), the reader stays open and the call can
     * be tried again.
     *
     * @throws ReaderException if the reader library cannot close it
     */
    @Override
    public synchronized void close() {
        if (open) {
            check("qo_exit", JavaTQ640.qo_exit(handle));  // a failed close leaves it open, to retry
            open = false;
        }
    }
}
