package qorv.reader;

import qorv.JavaTQ640;
import qorv.internal.Chains;

/**
 * The CPU card a {@link Reader} reset: its answer to reset, and APDU exchange. Calls go through
 * the reader and are serialised with its other calls. {@link #stillInField()} asks whether the
 * card is still there without changing its state.
 *
 * <p>{@link #transmit} follows the card's 61xx and 6Cxx answers as {@code javax.smartcardio}
 * does (and this library's provider): the caller gets the final response. {@link #transmitRaw}
 * makes one exchange and returns the card's answer as it came.
 */
public final class CpuCard {
    /** GET RESPONSE with nothing waiting: every ISO 7816-4 card refuses it, and nothing changes. */
    private static final char[] NOTHING_WAITING = {0x00, 0xC0, 0x00, 0x00, 0x00};

    private final Reader reader;
    private final byte[] atr;
    /** When the last exchange tied the next command to it (response data waits, a challenge, a chain, secure messaging). */
    private final Moment tied = new Moment();
    /** When the card last answered a command of the program. */
    private final Moment answered = new Moment();

    CpuCard(Reader reader, byte[] atr) {
        this.reader = reader;
        this.atr = atr;
    }

    /**
     * The answer to reset.
     *
     * @return the ATR's bytes
     */
    public byte[] atr() {
        return atr.clone();
    }

    /**
     * Sends a command APDU and returns the card's final response, as {@code javax.smartcardio}'s
     * {@code CardChannel.transmit} does: a 61xx answer is followed by GET RESPONSE (the same
     * class, Le xx) and the data of every round collected; a 6Cxx answer by the command just sent
     * again with Le xx; at most 32 exchanges. A SELECT by name that a card answers 61xx (as T=0
     * cards do) thus gives the file's FCI and 9000. A card still answering 61xx or 6Cxx after 32
     * exchanges: its last answer, as it came. No other command runs on the reader in between.
     *
     * @param command the command APDU: a header of 4 bytes, then as ISO 7816-4 says
     * @return the response APDU: its data, then SW1 SW2
     * @throws NullPointerException if {@code command} is null
     * @throws IllegalArgumentException unless it has 4 to 512 bytes (a header at least)
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the card is not powered or has left
     */
    public byte[] transmit(byte[] command) {
        Arguments.length(command, 4, Arguments.MOST_BYTES, "command");
        synchronized (reader) {
            byte[][] last = new byte[1][];
            byte[] response = Chains.run(apdu -> last[0] = transmitRaw(apdu), command);
            return response != null ? response : last[0];
        }
    }

    /**
     * Sends a command APDU as it is and returns the card's answer as it came, 61xx and 6Cxx
     * included: one exchange, as {@link JavaTQ640#qo_cpuapdu} makes it.
     *
     * @param command the command APDU: a header of 4 bytes, then as ISO 7816-4 says
     * @return the response APDU: its data, then SW1 SW2
     * @throws NullPointerException if {@code command} is null
     * @throws IllegalArgumentException unless it has 4 to 512 bytes (a header at least)
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the card is not powered or has left
     */
    public byte[] transmitRaw(byte[] command) {
        Arguments.length(command, 4, Arguments.MOST_BYTES, "command");
        short[] length = new short[1];
        char[] reply = new char[255];
        synchronized (reader) {
            reader.ensureOpen();
            tied.forget();
            Reader.check("qo_cpuapdu", JavaTQ640.qo_cpuapdu(reader.handle(), (short) command.length,
                Bytes.carriers(command, command.length), length, reply));
            answered.now();
            if (tiesTheNextCommand(command, reply, length[0])) {
                tied.now();
            }
        }
        return Bytes.bytes(reply, length[0]);
    }

    /**
     * Whether ISO 7816-4 ties the card's next command to this one: 61xx (the data waits for GET
     * RESPONSE), GET CHALLENGE (the challenge may hold for the next command only), a command of
     * an interindustry class with its chaining bit set (the chain's next part must follow), or
     * one sent with secure messaging (a card may end its secure-messaging session, such as a
     * travel document's or a secure channel's, on any plain command, GET RESPONSE included).
     */
    private static boolean tiesTheNextCommand(byte[] command, char[] reply, int length) {
        int cla = command[0] & 0xFF;
        boolean interindustry = (cla & 0x80) == 0;
        // Secure messaging: bits 4-3 of the first interindustry class (000x xxxx), bit 6 of the further ones (01xx xxxx).
        boolean secureMessaging = ((cla & 0xE0) == 0x00 && (cla & 0x0C) != 0) || ((cla & 0xC0) == 0x40 && (cla & 0x20) != 0);
        return (length >= 2 && reply[length - 2] == 0x61)
            || (interindustry && (cla & 0x10) != 0)
            || (interindustry && (command[1] & 0xFF) == 0x84)
            || secureMessaging;
    }

    /**
     * Whether the card answered a command of this program (through {@link #transmit} or
     * {@link #transmitRaw}) less than {@code milliseconds} ago: an answer that recent says the
     * card is there as well as {@link #stillInField()} would, without sending it anything.
     *
     * @param milliseconds how recent the answer must be
     * @return whether it answered within that time
     */
    public boolean answeredWithin(long milliseconds) {
        synchronized (reader) {
            return answered.within(milliseconds);
        }
    }

    /**
     * Whether the card is still in the field and powered, asked without changing its state: a
     * GET RESPONSE with nothing waiting, which ISO 7816-4 cards refuse without effect (the
     * current file, the security state and the rest stay as they were). For a second after a
     * command that ties the next one to it (response data waiting behind 61xx, a GET CHALLENGE
     * whose challenge is for the next command, a command chain under way, a command with secure
     * messaging), nothing is sent and the card counts as present, since that GET RESPONSE would
     * take the data, or end the challenge, the chain or the secure-messaging session. After that
     * second the card is asked as usual: a card taken out is then seen gone, and a tie left that
     * long is given up.
     *
     * @return true if the card answered; false if it has left the field or is no longer powered
     * @throws IllegalStateException if the reader is closed
     */
    public boolean stillInField() {
        synchronized (reader) {
            reader.ensureOpen();
            if (tied.within(Moment.TIE_HOLDS_MILLISECONDS)) {
                return true;
            }
            tied.forget();  // what this GET RESPONSE breaks is given up
            short[] length = new short[1];
            char[] reply = new char[255];
            char[] command = NOTHING_WAITING.clone();
            return JavaTQ640.qo_cpuapdu(reader.handle(), (short) command.length, command, length, reply) == 0;
        }
    }

    /**
     * Takes the card down; {@link Reader#resetCpuCard()} powers it up again.
     *
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the reader library fails
     */
    public void powerDown() {
        synchronized (reader) {
            reader.ensureOpen();
            tied.forget();
            answered.forget();
            Reader.check("qo_cpudown", JavaTQ640.qo_cpudown(reader.handle()));
        }
    }
}
