package qorv.smartcardio;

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
    CpuCard poweredCpu;
    /** The memory card as a connection left it: selected, authenticated as it was; null for none. */
    MemoryCard sessionMemory;

    /** Per terminal kind: the protocol a card in session was connected with, null for none. */
    final String[] protocol = new String[2];

    /** Per terminal kind: the presence seen last, and how often it has changed, as readers count. */
    private final Boolean[] lastSeen = new Boolean[2];
    private final int[] changes = new int[2];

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
