package qorv.smartcardio;

import javax.smartcardio.CardException;

/** A wait of {@code timeout} ms (0: without end) made of short pauses between polls. */
final class Deadline {
    static final long POLL_MS = 25;

    private final boolean endless;
    private final long end;  // in System.nanoTime()

    Deadline(long timeoutMs) {
        // A timeout of more than a century is as good as none, and would overflow in nanoseconds.
        endless = timeoutMs == 0 || timeoutMs > Long.MAX_VALUE / 4_000_000L;
        end = endless ? 0 : System.nanoTime() + timeoutMs * 1_000_000L;
    }

    /** Pauses before the next poll; false when the time is up, never before it. */
    boolean pause() throws CardException {
        long pause = POLL_MS;
        if (!endless) {
            long left = (end - System.nanoTime()) / 1_000_000L;
            if (left <= 0 && System.nanoTime() - end >= 0) {
                return false;
            }
            pause = Math.max(1, Math.min(POLL_MS, left));
        }
        try {
            Thread.sleep(pause);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new CardException("interrupted while waiting", e);
        }
        return true;
    }
}
