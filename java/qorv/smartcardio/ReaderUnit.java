package qorv.smartcardio;

import java.lang.ref.WeakReference;
import java.util.EnumMap;
import java.util.HashMap;
import java.util.Map;
import javax.smartcardio.CardException;
import qorv.pcsc.StorageCardCommands;
import qorv.reader.CpuCard;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;
import qorv.reader.ReaderException;

/**
 * One reader, behind its two terminals: opened on first use and then shared by every factory
 * naming its port, as they share the device. What a PC/SC reader keeps between connections
 * lives here: the keys loaded into its slots, and a CPU card left powered.
 */
final class ReaderUnit {
    /** The readers opened so far, by port; a reader that failed to open is not kept. */
    private static final Map<Integer, Reader> OPEN = new HashMap<>();
    private static final Map<Integer, Integer> OPEN_BAUD = new HashMap<>();
    private static final Map<Integer, ReaderUnit> UNITS = new HashMap<>();

    final int port;
    final int baud;
    /** The storage-card commands, with the keys loaded into the reader's slots. */
    final StorageCardCommands storage = new StorageCardCommands(null);
    /** The CPU card as a connection left it: powered, its files as they were; null when down. */
    volatile CpuCard poweredCpu;
    /** The memory card as a connection left it: selected, authenticated as it was; null for none. */
    volatile MemoryCard sessionMemory;

    /**
     * The session of {@code kind}'s card is over (it left, or was reset), if it is still the one
     * in the reader: a later connection's session stays.
     */
    synchronized void sessionEnded(ReaderTerminal.Kind kind, Object session) {
        if (kind == ReaderTerminal.Kind.CONTACT) {
            if (poweredCpu == session) {
                poweredCpu = null;
            }
        } else if (sessionMemory == session) {
            sessionMemory = null;
            storage.useCard(null);
        }
    }

    /** Per terminal kind: the protocol a card in session was connected with, null for none. */
    final String[] protocol = new String[2];

    /** Per terminal kind: the presence seen last, and how often it has changed, as readers count. */
    private final Boolean[] lastSeen = new Boolean[2];
    private final int[] changes = new int[2];

    /**
     * Per terminal kind: the connection holding exclusive access, whichever factory or terminal
     * object made it, as a PC/SC transaction holds the reader. Held weakly, as a terminal holds
     * its connection: a holder abandoned without disconnect is collected, and its exclusive
     * access ends with it, as PC/SC ends a transaction when its handle goes.
     */
    private final Map<ReaderTerminal.Kind, WeakReference<ReaderCard>> exclusive = new EnumMap<>(ReaderTerminal.Kind.class);

    /**
     * Exclusive access for {@code card}; waits while another connection holds it, as PC/SC does.
     * It is taken under the reader's lock, under which every transmit checks it: once this
     * returns, no transmit of another connection is under way or starts.
     */
    void beginExclusive(ReaderTerminal.Kind kind, ReaderCard card, Reader reader) throws InterruptedException {
        while (true) {
            synchronized (reader) {
                synchronized (this) {
                    if (!excludes(kind, card)) {
                        exclusive.put(kind, new WeakReference<>(card));
                        return;
                    }
                }
            }
            synchronized (this) {
                if (excludes(kind, card)) {
                    wait(Deadline.POLL_MS);  // a holder whose card left, or that was collected, lets go unseen
                }
            }
        }
    }

    /** Ends {@code card}'s exclusive access, if it holds it. */
    synchronized void endExclusive(ReaderTerminal.Kind kind, ReaderCard card) {
        WeakReference<ReaderCard> holder = exclusive.get(kind);
        if (holder != null && holder.get() == card) {
            exclusive.remove(kind);
            notifyAll();
        }
    }

    /** The connection holding exclusive access to {@code kind}'s interface; null for none. */
    private ReaderCard holder(ReaderTerminal.Kind kind) {
        WeakReference<ReaderCard> held = exclusive.get(kind);
        ReaderCard holder = held == null ? null : held.get();
        return holder != null && holder.isConnected() && !holder.isGone() ? holder : null;
    }

    /**
     * Whether another connection than {@code card} holds exclusive access. A transmit asks it
     * under the reader's lock, which it holds until the card has answered.
     */
    synchronized boolean excludes(ReaderTerminal.Kind kind, ReaderCard card) {
        ReaderCard holder = holder(kind);
        return holder != null && holder != card;
    }

    /**
     * Whether a connection holds exclusive access to {@code kind}'s interface for another thread
     * than this one, a thread that can still act: one that ended holding it keeps other
     * connections out (as a PC/SC transaction outlives its thread), but not presence checks, so
     * that a card taken out is seen gone, which ends the access, and the card put back can be
     * connected to anew, as through pcscd.
     */
    synchronized boolean heldByAnotherThread(ReaderTerminal.Kind kind) {
        ReaderCard holder = holder(kind);
        return holder != null && !holder.exclusiveToCurrentThread() && holder.exclusiveThreadAlive();
    }

    /**
     * Records a presence seen by any poll, of any factory; the state returned counts the changes
     * too, so that a card taken out and put back between two waits is a change, as in PC/SC.
     */
    synchronized long observe(ReaderTerminal.Kind kind, boolean present) {
        int i = kind.ordinal();
        if (lastSeen[i] != null && lastSeen[i] != present) {
            changes[i]++;
        }
        lastSeen[i] = present;
        return (long) changes[i] << 1 | (present ? 1 : 0);
    }

    private ReaderUnit(int port, int baud) {
        this.port = port;
        this.baud = baud;
    }

    static synchronized ReaderUnit of(int port, int baud) {
        ReaderUnit unit = UNITS.get(port);
        if (unit == null || unit.baud != baud) {
            unit = new ReaderUnit(port, baud);
            UNITS.put(port, unit);
        }
        return unit;
    }

    /** The open reader; opened now if it is not, and a failure is tried again next time. */
    Reader reader() throws CardException {
        synchronized (ReaderUnit.class) {
            Reader reader = OPEN.get(port);
            if (reader != null) {
                if (OPEN_BAUD.get(port) != baud) {
                    throw new CardException("the reader on port " + port + " is open at " + OPEN_BAUD.get(port)
                        + " baud, not " + baud);
                }
                return reader;
            }
            try {
                reader = Reader.open(port, baud);
            } catch (ReaderException e) {
                throw new CardException(e.getMessage(), e);  // it names the port, the speed and why
            }
            OPEN.put(port, reader);
            OPEN_BAUD.put(port, baud);
            return reader;
        }
    }
}
