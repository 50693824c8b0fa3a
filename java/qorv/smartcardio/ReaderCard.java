package qorv.smartcardio;

import java.nio.charset.StandardCharsets;
import javax.smartcardio.ATR;
import javax.smartcardio.Card;
import javax.smartcardio.CardChannel;
import javax.smartcardio.CardException;
import javax.smartcardio.ResponseAPDU;
import qorv.reader.CpuCard;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;
import qorv.reader.ReaderException;

/**
 * A connection to the card in one terminal: the memory card in the contactless one, the CPU
 * card in the contact one, or no card at all in direct mode (for the control codes). As with
 * the JDK's own provider: a card that left the field fails the operation that finds it gone
 * ({@code CardException}) and every later one ({@code IllegalStateException}), whether a command
 * or a presence check saw it leave; exclusive access belongs to one thread of this connection,
 * and keeps every other connection to the terminal's interface out, as a PC/SC transaction does.
 */
final class ReaderCard extends Card {
    enum State { CONNECTED, DISCONNECTED, REMOVED }

    final ReaderTerminal terminal;
    final CpuCard cpu;        // the contact terminal's card
    final MemoryCard memory;  // the contactless terminal's card
    private final ATR atr;
    private final String protocol;
    private final ReaderChannel basic;
    private volatile State state = State.CONNECTED;
    private volatile Thread exclusiveThread;

    ReaderCard(ReaderTerminal terminal, byte[] atr, String protocol, CpuCard cpu, MemoryCard memory) {
        this.terminal = terminal;
        this.atr = new ATR(atr);
        this.protocol = protocol;
        this.cpu = cpu;
        this.memory = memory;
        this.basic = new ReaderChannel(this);
    }

    boolean isConnected() {
        return state == State.CONNECTED;
    }

    /** Whether the card's session ended under this connection: it left the field, or was reset through another. */
    boolean isGone() {
        ReaderUnit unit = terminal.unit;
        return cpu != null ? unit.poweredCpu != cpu : memory != null && unit.sessionMemory != memory;
    }

    void checkState() {
        if (state == State.DISCONNECTED) {
            throw new IllegalStateException("Card has been disconnected");
        }
        if (state == State.REMOVED) {
            throw new IllegalStateException("Card has been removed");
        }
    }

    /**
     * Refuses while another thread of this connection, or another connection, holds exclusive
     * access to the interface. Asked again under the reader's lock right before the card is
     * reached, since exclusive access begins under that lock: a command that passed this there is
     * over before anyone's exclusive access begins.
     */
    void checkExclusive() throws CardException {
        Thread owner = exclusiveThread;
        if (owner != null && owner != Thread.currentThread()) {
            throw new CardException("Exclusive access established by another Thread");
        }
        checkNotExcluded();
    }

    private void checkNotExcluded() throws CardException {
        if (terminal.unit.excludes(terminal.kind, this)) {
            throw new CardException("Exclusive access to " + terminal.getName() + " established by another connection");
        }
    }

    /** Whether this connection holds exclusive access for the calling thread. */
    boolean exclusiveToCurrentThread() {
        return exclusiveThread == Thread.currentThread();
    }

    /**
     * Whether the thread holding exclusive access can still act: not if it has ended without
     * ending it. Nothing can end that access then, but nothing it does needs the card kept
     * from presence checks either.
     */
    boolean exclusiveThreadAlive() {
        Thread owner = exclusiveThread;
        return owner != null && owner.isAlive();
    }

    /** The card has left the field: this connection is over, and so is the card's session. */
    CardException removed(Exception cause) {
        state = State.REMOVED;
        endExclusiveAccess();
        terminal.cardLeft(session());
        return new CardException("the card has been removed from " + terminal.getName(), cause);
    }

    /** The card this connection reached: its CPU card or its memory card; null in direct mode. */
    private Object session() {
        return cpu != null ? cpu : memory;
    }

    private void endExclusiveAccess() {
        exclusiveThread = null;
        terminal.unit.endExclusive(terminal.kind, this);
    }

    @Override
    public ATR getATR() {
        return atr;
    }

    @Override
    public String getProtocol() {
        return protocol;
    }

    @Override
    public CardChannel getBasicChannel() {
        checkState();
        return basic;
    }

    /** The card has no logical channels: MANAGE CHANNEL is sent, and the card refuses it. */
    @Override
    public CardChannel openLogicalChannel() throws CardException {
        checkState();
        checkExclusive();
        ResponseAPDU response = new ResponseAPDU(basic.exchange(new byte[] {0x00, 0x70, 0x00, 0x00, 0x01}));
        throw new CardException("openLogicalChannel() failed, card response: "
            + String.format("SW %04X", response.getSW()));
    }

    @Override
    public void beginExclusive() throws CardException {
        checkState();
        if (isGone()) {
            throw removed(null);
        }
        synchronized (this) {
            if (exclusiveThread != null) {
                throw new CardException("Exclusive access has already been assigned to Thread "
                    + exclusiveThread.getName());
            }
            exclusiveThread = Thread.currentThread();
        }
        try {
            terminal.unit.beginExclusive(terminal.kind, this, terminal.reader());
        } catch (InterruptedException e) {
            exclusiveThread = null;
            Thread.currentThread().interrupt();
            throw new CardException("interrupted while waiting for exclusive access", e);
        }
        if (isGone()) {  // a presence check saw the card leave while this waited for another's access to end
            throw removed(null);
        }
    }

    @Override
    public void endExclusive() throws CardException {
        checkState();
        synchronized (this) {
            if (exclusiveThread != Thread.currentThread()) {
                throw new IllegalStateException("Exclusive access not assigned to current Thread");
            }
            endExclusiveAccess();
        }
    }

    @Override
    public byte[] transmitControlCommand(int controlCode, byte[] command) throws CardException {
        checkState();
        checkExclusive();
        if (command == null) {
            throw new NullPointerException("command");
        }
        Reader reader = terminal.reader();
        synchronized (reader) {
            checkExclusive();
            control(reader, controlCode, command);
        }
        return new byte[0];
    }

    private static void control(Reader reader, int controlCode, byte[] command) throws CardException {
        try {
            switch (controlCode) {
                case ControlCodes.BEEP:
                    reader.beep(command.length > 0 ? command[0] & 0xFF : 10);
                    break;
                case ControlCodes.DISPLAY_TEXT:
                    reader.display(new String(command, StandardCharsets.ISO_8859_1));
                    break;
                case ControlCodes.BRIGHTNESS:
                    if (command.length < 1) {
                        throw new CardException("the brightness needs one byte");
                    }
                    reader.setBrightness(command[0] & 0xFF);
                    break;
                default:
                    throw new CardException(String.format("unknown control code %08X", controlCode));
            }
        } catch (ReaderException | IllegalArgumentException e) {
            throw new CardException(e.getMessage(), e);
        }
    }

    /**
     * Ends the connection. Without reset the card stays as it is, for the next connection; with
     * reset the CPU card is powered down and the memory card's session ends, as a PC/SC reader
     * resets them. A connection already over is left alone, and so is a card whose session ended
     * under it (it left): a card there now belongs to another session. Another connection's
     * exclusive access keeps a reset out.
     */
    @Override
    public void disconnect(boolean reset) throws CardException {
        if (state != State.CONNECTED) {
            return;
        }
        Thread owner = exclusiveThread;
        if (owner != null && owner != Thread.currentThread()) {
            throw new CardException("Exclusive access established by another Thread");
        }
        if (!reset) {
            state = State.DISCONNECTED;
            endExclusiveAccess();
            return;
        }
        // Under the reader's lock, where exclusive access begins: none begins before the reset is done.
        synchronized (terminal.reader()) {
            checkExclusive();
            boolean gone = isGone();
            state = State.DISCONNECTED;
            endExclusiveAccess();
            if (gone || session() == null) {
                return;
            }
            terminal.cardLeft(session());
            if (cpu != null) {
                try {
                    cpu.powerDown();
                } catch (ReaderException e) {
                    throw new CardException("reset on disconnect: " + e.getMessage(), e);
                }
            }
        }
    }

    @Override
    public String toString() {
        return "card in " + terminal.getName() + ", protocol " + protocol + ", state " + state;
    }
}
