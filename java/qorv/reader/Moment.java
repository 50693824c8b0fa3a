package qorv.reader;

import java.util.function.LongSupplier;

/**
 * A moment something happened on a card (it answered a command, a command tied its next one),
 * and whether that was recent: what a presence check uses to decide whether to ask the card.
 */
final class Moment {
    /**
     * How long a command that ties the card's next command to it keeps presence checks away. A
     * program sends the next command of such a sequence within milliseconds; a tie left for a
     * second is stale (a challenge that old is not worth keeping), and a card must not count as
     * present for ever on its account: after that the card is asked again, which may break it.
     */
    static final long TIE_HOLDS_MILLISECONDS = 1000;

    /** Where moments are read: System.nanoTime(), which the tests of this package stop and move. */
    static volatile LongSupplier clock = System::nanoTime;

    private long at;  // as the clock gives it
    private boolean happened;

    void now() {
        at = clock.getAsLong();
        happened = true;
    }

    void forget() {
        happened = false;
    }

    /** Whether it happened, less than {@code milliseconds} ago. */
    boolean within(long milliseconds) {
        return happened && clock.getAsLong() - at < milliseconds * 1_000_000L;
    }
}
