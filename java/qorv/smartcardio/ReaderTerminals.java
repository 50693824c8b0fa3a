package qorv.smartcardio;

import java.util.ArrayList;
import java.util.Collections;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import javax.smartcardio.CardException;
import javax.smartcardio.CardTerminal;
import javax.smartcardio.CardTerminals;

/**
 * The configured readers' terminals, and waiting for cards to come and go among them. As with
 * the JDK's provider, insertions and removals are those the last {@code waitForChange} saw, and
 * before the first one, the cards present and absent. The lock is never held while waiting.
 */
final class ReaderTerminals extends CardTerminals {
    private final List<ReaderTerminal> terminals;
    /**
     * Each terminal's state (presence in bit 0, changes counted above it) before and after the
     * last waitForChange that saw a change; null until the first one, which starts from no card.
     */
    private Map<ReaderTerminal, Long> before;
    private Map<ReaderTerminal, Long> after;

    ReaderTerminals(List<ReaderTerminal> terminals) {
        this.terminals = Collections.unmodifiableList(new ArrayList<>(terminals));
    }

    /** Whether a card is present; a reader that cannot be opened holds none. */
    private static boolean present(ReaderTerminal terminal) {
        return (state(terminal) & 1) != 0;
    }

    private static long state(ReaderTerminal terminal) {
        try {
            return terminal.state();
        } catch (CardException e) {
            return 0;
        }
    }

    private static boolean present(Map<ReaderTerminal, Long> states, ReaderTerminal terminal) {
        return (states.get(terminal) & 1) != 0;
    }

    @Override
    public List<CardTerminal> list(State state) throws CardException {
        if (state == null) {
            throw new NullPointerException();
        }
        Map<ReaderTerminal, Long> seenBefore;
        Map<ReaderTerminal, Long> seenAfter;
        synchronized (this) {
            seenBefore = before;
            seenAfter = after;
        }
        if (seenAfter == null) {
            if (state == State.CARD_INSERTION) {
                state = State.CARD_PRESENT;
            } else if (state == State.CARD_REMOVAL) {
                state = State.CARD_ABSENT;
            }
        }
        List<CardTerminal> listed = new ArrayList<>();
        for (ReaderTerminal terminal : terminals) {
            boolean include;
            switch (state) {
                case ALL:
                    include = true;
                    break;
                case CARD_PRESENT:
                    include = present(terminal);
                    break;
                case CARD_ABSENT:
                    include = !present(terminal);
                    break;
                case CARD_INSERTION:
                    include = !present(seenBefore, terminal) && present(seenAfter, terminal);
                    break;
                case CARD_REMOVAL:
                    include = present(seenBefore, terminal) && !present(seenAfter, terminal);
                    break;
                default:
                    throw new IllegalArgumentException("unknown state " + state);
            }
            if (include) {
                listed.add(terminal);
            }
        }
        return Collections.unmodifiableList(listed);
    }

    private Map<ReaderTerminal, Long> states() {
        Map<ReaderTerminal, Long> states = new HashMap<>();
        for (ReaderTerminal terminal : terminals) {
            states.put(terminal, state(terminal));
        }
        return states;
    }

    @Override
    public boolean waitForChange(long timeout) throws CardException {
        if (timeout < 0) {
            throw new IllegalArgumentException("Timeout must not be negative: " + timeout);
        }
        Map<ReaderTerminal, Long> known;
        synchronized (this) {
            if (after == null) {
                // The first wait learns the state: every card present is an insertion, as seen from no card.
                Map<ReaderTerminal, Long> none = new HashMap<>();
                for (ReaderTerminal terminal : terminals) {
                    none.put(terminal, 0L);
                }
                before = none;
                after = states();
            }
            known = after;
        }
        Deadline deadline = new Deadline(timeout);
        while (true) {
            Map<ReaderTerminal, Long> now = states();
            if (!now.equals(known)) {
                synchronized (this) {
                    before = known;
                    after = now;
                }
                return true;
            }
            if (!deadline.pause()) {
                return false;
            }
        }
    }
}
