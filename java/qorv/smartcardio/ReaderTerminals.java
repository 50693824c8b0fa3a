package qorv.smartcardio;

import java.util.ArrayList;
import java.util.Collections;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import javax.smartcardio.CardException;
import javax.smartcardio.CardTerminal;
import javax.smartcardio.CardTerminals;

/** The configured readers, and waiting for cards to come and go among them. */
final class ReaderTerminals extends CardTerminals {
    private final List<ReaderTerminal> terminals;
    private Map<ReaderTerminal, Boolean> known;  // presence at the end of the last waitForChange
    private final Set<ReaderTerminal> insertions = new HashSet<>();
    private final Set<ReaderTerminal> removals = new HashSet<>();

    ReaderTerminals(List<ReaderTerminal> terminals) {
        this.terminals = Collections.unmodifiableList(new ArrayList<>(terminals));
    }

    @Override
    public synchronized List<CardTerminal> list(State state) throws CardException {
        List<CardTerminal> listed = new ArrayList<>();
        for (ReaderTerminal terminal : terminals) {
            boolean include;
            switch (state) {
                case ALL:
                    include = true;
                    break;
                case CARD_PRESENT:
                    include = terminal.isCardPresent();
                    break;
                case CARD_ABSENT:
                    include = !terminal.isCardPresent();
                    break;
                case CARD_INSERTION:
                    include = insertions.contains(terminal);
                    break;
                case CARD_REMOVAL:
                    include = removals.contains(terminal);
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

    private Map<ReaderTerminal, Boolean> presence() throws CardException {
        Map<ReaderTerminal, Boolean> presence = new HashMap<>();
        for (ReaderTerminal terminal : terminals) {
            presence.put(terminal, terminal.isCardPresent());
        }
        return presence;
    }

    @Override
    public synchronized boolean waitForChange(long timeout) throws CardException {
        if (timeout < 0) {
            throw new IllegalArgumentException("timeout is negative: " + timeout);
        }
        if (known == null) {
            known = presence();
        }
        Deadline deadline = new Deadline(timeout);
        while (true) {
            Map<ReaderTerminal, Boolean> now = presence();
            insertions.clear();
            removals.clear();
            for (ReaderTerminal terminal : terminals) {
                boolean was = known.get(terminal);
                boolean is = now.get(terminal);
                if (!was && is) {
                    insertions.add(terminal);
                } else if (was && !is) {
                    removals.add(terminal);
                }
            }
            known = now;
            if (!insertions.isEmpty() || !removals.isEmpty()) {
                return true;
            }
            if (!deadline.pause()) {
                return false;
            }
        }
    }
}
