package qorv.smartcardio;

import java.lang.ref.WeakReference;
import javax.smartcardio.Card;
import javax.smartcardio.CardException;
import javax.smartcardio.CardNotPresentException;
import javax.smartcardio.CardTerminal;
import qorv.pcsc.StorageCardCommands;
import qorv.reader.CpuCard;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;
import qorv.reader.ReaderException;

/**
 * One of a reader's two card interfaces as a terminal, as PC/SC readers with two interfaces
 * appear: the contactless one holds the memory card (the storage-card ATR and pseudo-APDUs),
 * the contact one the CPU card (its ATR, APDUs as given).
 */
final class ReaderTerminal extends CardTerminal {
    enum Kind {
        CONTACTLESS("contactless"),
        CONTACT("contact");

        final String word;

        Kind(String word) {
            this.word = word;
        }
    }

    final ReaderUnit unit;
    final Kind kind;
    /** The connection made last, held weakly so that a card abandoned without disconnect goes. */
    private WeakReference<ReaderCard> connected = new WeakReference<>(null);

    ReaderTerminal(ReaderUnit unit, Kind kind) {
        this.unit = unit;
        this.kind = kind;
    }

    @Override
    public String getName() {
        return "javaTQ640 port " + unit.port + " " + kind.word;
    }

    Reader reader() throws CardException {
        return unit.reader();
    }

    /** The connection, while it is one: not over, and its card not found gone. */
    synchronized ReaderCard current() {
        ReaderCard card = connected.get();
        return card != null && card.isConnected() && !card.isGone() ? card : null;
    }

    /** The protocols of CardTerminal.connect, in any case; "*" gives T=1, as both cards offer it. */
    static String protocolFor(String protocol) {
        if (protocol.equals("*")) {
            return "T=1";
        }
        for (String known : new String[] {"T=0", "T=1", "T=CL", "DIRECT"}) {
            if (protocol.equalsIgnoreCase(known)) {
                return known;
            }
        }
        throw new IllegalArgumentException("Unsupported protocol " + protocol);
    }

    @Override
    public synchronized Card connect(String protocol) throws CardException {
        ReaderCard card = current();
        if (card != null) {  // as the JDK's provider does, before the protocol is looked at
            if (protocol.equals("*") || protocol.equalsIgnoreCase(card.getProtocol())) {
                return card;
            }
            throw new CardException("Cannot connect using " + protocol + ", connection already established using "
                + card.getProtocol());
        }
        String chosen = protocolFor(protocol);
        // A card still in session keeps the protocol it was connected with, as a PC/SC reader does.
        String inSession = unit.protocol[kind.ordinal()];
        if (inSession != null && !chosen.equals("DIRECT") && (kind == Kind.CONTACT ? unit.poweredCpu : unit.sessionMemory) != null) {
            if (!protocol.equals("*") && !chosen.equals(inSession)) {
                throw new CardException("connect() failed: the card is in session with " + inSession);
            }
            chosen = inSession;
        }
        Reader reader = reader();
        if (chosen.equals("DIRECT")) {
            card = new ReaderCard(this, new byte[0], chosen, null, null);
        } else if (kind == Kind.CONTACTLESS) {
            MemoryCard memory = unit.sessionMemory;
            if (memory == null) {
                memory = present(reader::findCard);
                unit.sessionMemory = memory;
            }
            unit.storage.useCard(memory);
            card = new ReaderCard(this, StorageCardCommands.atr(memory), chosen, null, memory);
        } else {
            CpuCard cpu = unit.poweredCpu;
            if (cpu == null) {
                cpu = present(reader::resetCpuCard);
                unit.poweredCpu = cpu;
            }
            card = new ReaderCard(this, cpu.atr(), chosen, cpu, null);
        }
        if (!chosen.equals("DIRECT")) {
            unit.protocol[kind.ordinal()] = chosen;
        }
        connected = new WeakReference<>(card);
        return card;
    }

    /** A way of reaching the card that fails with the reader's status. */
    interface Reaching<T> {
        T card() throws ReaderException;
    }

    /** The card {@code reaching} reaches; a card the reader cannot reach is not present. */
    static <T> T present(Reaching<T> reaching) throws CardNotPresentException {
        try {
            return reaching.card();
        } catch (ReaderException e) {
            throw new CardNotPresentException("No card present", e);
        }
    }

    /**
     * Whether a card is there. A card in session (connected, or left powered or selected by a
     * connection) is asked in a way that leaves its session as it was for its next command
     * ({@link MemoryCard#stillInField()}, {@link CpuCard#stillInField()}); one that has left
     * ends its session, and its connection's next operation throws {@code CardException}. It is
     * not asked when it answered a command within the last poll, which says as much, nor while
     * another thread's connection holds exclusive access to this interface (it counts as
     * present until that ends). Otherwise the field is asked in a way that leaves a card as it
     * was found.
     */
    @Override
    public boolean isCardPresent() throws CardException {
        return (state() & 1) != 0;
    }

    /** Presence (bit 0) and the count of changes seen (the bits above), as {@link ReaderUnit#observe}. */
    long state() throws CardException {
        boolean present = probe();
        return unit.observe(kind, present);
    }

    private boolean probe() throws CardException {
        Reader reader = reader();
        // The reader's lock keeps the probe out of a connection's exchanges, 61xx chains included.
        synchronized (reader) {
            Object session = kind == Kind.CONTACT ? unit.poweredCpu : unit.sessionMemory;
            if (session != null) {
                if (unit.heldByAnotherThread(kind)) {
                    return true;  // its owner's commands alone reach the card until it lets go
                }
                if (stays(session)) {
                    return true;
                }
                sessionLeft(session);
            }
            if (kind == Kind.CONTACTLESS) {
                return reader.memoryCardPresent();
            }
            try {
                reader.resetCpuCard().powerDown();
                return true;
            } catch (ReaderException e) {
                return false;
            }
        }
    }

    /**
     * Whether the card in session is still there: it answered a command within the last poll,
     * which says as much, or it answers a check that leaves its session as it was.
     */
    private static boolean stays(Object session) {
        if (session instanceof CpuCard) {
            CpuCard cpu = (CpuCard) session;
            return cpu.answeredWithin(Deadline.POLL_MS) || cpu.stillInField();
        }
        MemoryCard memory = (MemoryCard) session;
        return memory.answeredWithin(Deadline.POLL_MS) || memory.stillInField();
    }

    /**
     * The card in session has left (another may be there now): its session is over, its
     * connections (through any factory) learn it at their next operation, and the absence counts
     * as a change even if a card is back by now, as PC/SC counts a removal and an insertion.
     */
    private void sessionLeft(Object session) {
        unit.sessionEnded(kind, session);
        unit.observe(kind, false);
    }

    /** The card's session is over, on this terminal and in the reader, unless a newer one began. */
    void cardLeft(Object session) {
        unit.sessionEnded(kind, session);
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
            throw new IllegalArgumentException("timeout must not be negative: " + timeout);
        }
        Deadline deadline = new Deadline(timeout);
        while (isCardPresent() != present) {
            if (!deadline.pause()) {
                return false;
            }
        }
        return true;
    }

    @Override
    public String toString() {
        return getName();
    }
}
