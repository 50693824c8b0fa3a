package qorv.smartcardio;

import java.util.HashMap;
import java.util.Map;
import javax.smartcardio.Card;
import javax.smartcardio.CardException;
import javax.smartcardio.CardNotPresentException;
import javax.smartcardio.CardTerminal;
import qorv.JavaTQ640;
import qorv.pcsc.StorageCardCommands;
import qorv.reader.CpuCard;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;
import qorv.reader.ReaderException;

/**
 * One reader as a card terminal. The reader is opened on first use and stays open; every
 * factory naming the same port shares it, as they share the device.
 */
final class ReaderTerminal extends CardTerminal {
    /** The answer to reset PC/SC readers give for a 1K memory card without a CPU card. */
    private static final Map<Integer, ReaderTerminal> BY_PORT = new HashMap<>();

    final int port;
    private final int baud;
    private Reader reader;
    private ReaderCard connected;
    private Thread exclusiveOwner;

    private ReaderTerminal(int port, int baud) {
        this.port = port;
        this.baud = baud;
    }

    static synchronized ReaderTerminal of(int port, int baud) {
        return BY_PORT.computeIfAbsent(port, p -> new ReaderTerminal(p, baud));
    }

    @Override
    public String getName() {
        return "javaTQ640 reader on port " + port;
    }

    synchronized Reader reader() throws CardException {
        if (reader == null) {
            try {
                reader = Reader.open(port, baud);
            } catch (ReaderException e) {
                throw new CardException("cannot open the reader on port " + port + ": " + e.getMessage(), e);
            }
        }
        return reader;
    }

    @Override
    public synchronized Card connect(String protocol) throws CardException {
        if (!protocol.equals("*") && !protocol.equals("T=0") && !protocol.equals("T=1")
            && !protocol.equals("T=CL")) {
            throw new IllegalArgumentException("unsupported protocol " + protocol);
        }
        if (connected != null && connected.isValid()) {
            if (protocol.equals("*") || protocol.equals(connected.getProtocol())) {
                return connected;
            }
            throw new CardException("the card is connected with protocol " + connected.getProtocol());
        }
        Reader reader = reader();
        CpuCard cpu = null;
        MemoryCard memory = null;
        try {
            cpu = reader.resetCpuCard();
        } catch (ReaderException e) {
            cpu = null;  // no CPU card: a memory card may still answer
        }
        try {
            memory = reader.findCard();
        } catch (ReaderException e) {
            memory = null;
        }
        if (cpu == null && memory == null) {
            throw new CardNotPresentException("no card in the field of " + getName());
        }
        String chosen = !protocol.equals("*") ? protocol : cpu != null ? "T=1" : "T=CL";
        connected = new ReaderCard(this, cpu != null ? cpu.atr() : StorageCardCommands.atr(memory), chosen, cpu, memory);
        return connected;
    }

    synchronized void disconnected(ReaderCard card) {
        if (connected == card) {
            connected = null;
        }
        if (exclusiveOwner == Thread.currentThread()) {
            exclusiveOwner = null;
        }
    }

    /**
     * Whether a card answers. The card is found (and selected) again, which leaves a connected
     * memory card selected but ends its authentication; a card no longer found has left the
     * field, and a card found later is another connection.
     */
    @Override
    public boolean isCardPresent() throws CardException {
        Reader reader = reader();
        synchronized (this) {
            try {
                reader.findCard();
                return true;
            } catch (ReaderException e) {
                connected = null;
                return false;
            }
        }
    }

    @Override
    public boolean waitForCardPresent(long timeout) throws CardException {
        return waitFor(true, timeout);
    }

    @Override
    public boolean waitForCardAbsent(long timeout) throws CardException {
        return waitFor(false, timeout);
    }

    private boolean waitFor(boolean present, long timeout) throws CardException {
        if (timeout < 0) {
            throw new IllegalArgumentException("timeout is negative: " + timeout);
        }
        Deadline deadline = new Deadline(timeout);
        while (isCardPresent() != present) {
            if (!deadline.pause()) {
                return false;
            }
        }
        return true;
    }

    synchronized void beginExclusive() throws CardException {
        if (exclusiveOwner != null) {
            throw new CardException(exclusiveOwner == Thread.currentThread()
                ? "this thread already has exclusive access" : "another thread has exclusive access");
        }
        exclusiveOwner = Thread.currentThread();
    }

    synchronized void endExclusive() {
        if (exclusiveOwner != Thread.currentThread()) {
            throw new IllegalStateException("this thread does not have exclusive access");
        }
        exclusiveOwner = null;
    }

    /** Refuses a thread while another one has exclusive access. */
    synchronized void checkAccess() throws CardException {
        if (exclusiveOwner != null && exclusiveOwner != Thread.currentThread()) {
            throw new CardException("another thread has exclusive access to " + getName());
        }
    }

    @Override
    public String toString() {
        return getName();
    }
}
