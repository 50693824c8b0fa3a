package qorv.reader;

import qorv.JavaTQ640;
import qorv.pcsc.Chains;

/**
 * The CPU card a {@link Reader} reset: its answer to reset, and APDU exchange. Calls go through
 * the reader and are serialised with its other calls.
 *
 * <p>{@link #transmit} follows the card's 61xx and 6Cxx answers as {@code javax.smartcardio}
 * does (and this library's provider): the caller gets the final response. {@link #transmitRaw}
 * makes one exchange and returns the card's answer as it came.
 */
public final class CpuCard {
    private final Reader reader;
    private final byte[] atr;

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
            Reader.check("qo_cpuapdu", JavaTQ640.qo_cpuapdu(reader.handle(), (short) command.length,
                Bytes.carriers(command, command.length), length, reply));
        }
        return Bytes.bytes(reply, length[0]);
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
            Reader.check("qo_cpudown", JavaTQ640.qo_cpudown(reader.handle()));
        }
    }
}
