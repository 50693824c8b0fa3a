package qorv.reader;

import qorv.JavaTQ640;

/**
 * The CPU card a {@link Reader} reset: its answer to reset, and APDU exchange. Calls go through
 * the reader and are serialised with its other calls.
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
     * Sends a command APDU and returns the card's response APDU: its data, then SW1 SW2.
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
