package qorv.smartcardio;

import javax.smartcardio.CardException;

/** A wait of {@code timeout} ms (0: without end) made of short pauses between polls. */
final class Deadline {
    static final long POLL_MS = 25;

    private final long end;  // in System.nanoTime(), or 0 for no end

    Deadline(long timeoutMs) {
        end = timeoutMs == 0 ? 0 : System.nanoTime() + timeoutMs * 1_000_000L;
    }

    /** Pauses before the next poll; false when the time is up, never before it. */
    boolean pause() throws CardException {
        long pause = POLL_MS;
        if (end != 0) {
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
