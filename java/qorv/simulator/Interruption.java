package qorv.simulator;

import qorv.SimulatorControl;

/**
 * What a write leaves on a card that leaves the field in the middle of it, as cards do: the old
 * bytes (the card left before it began writing), the new bytes (it wrote them and left before it
 * answered), or a block torn part way, its first bytes new and the rest old. Whichever it is, the
 * program's call gets no answer from the card: status 1, as a real reader reports a card that
 * stopped answering. A torn block is a memory card's: a CPU card's command is cut whole.
 */
public final class Interruption {
    /** The write left the old bytes. */
    public static final Interruption OLD_BYTES = new Interruption(SimulatorControl.UNWRITTEN, 0);
    /** The write left the new bytes: the card wrote them and left before it answered. */
    public static final Interruption NEW_BYTES = new Interruption(SimulatorControl.WRITTEN, 0);

    final int outcome;
    final int newBytes;

    private Interruption(int outcome, int newBytes) {
        this.outcome = outcome;
        this.newBytes = newBytes;
    }

    /**
     * A memory card's block torn part way: its first {@code newBytes} bytes new, the rest old.
     * A value block torn so holds no value, unless the bytes left old are the same in the new
     * block (any value torn after its twelve value bytes, its address unchanged, is the new one).
     *
     * @param newBytes how many of the block's 16 bytes are new, 1 to 15
     * @return the interruption
     * @throws IllegalArgumentException unless it is 1 to 15
     */
    public static Interruption torn(int newBytes) {
        if (newBytes < 1 || newBytes > 15) {
            throw new IllegalArgumentException("a torn block has 1 to 15 new bytes, not " + newBytes
                + " (0 is OLD_BYTES, 16 NEW_BYTES)");
        }
        return new Interruption(SimulatorControl.TORN, newBytes);
    }

    boolean isTorn() {
        return outcome == SimulatorControl.TORN;
    }

    /**
     * What the write leaves, in words.
     *
     * @return such as "the old bytes" or "a block torn after 5 new bytes"
     */
    @Override
    public String toString() {
        return outcome == SimulatorControl.UNWRITTEN ? "the old bytes"
            : outcome == SimulatorControl.WRITTEN ? "the new bytes"
            : "a block torn after " + newBytes + " new bytes";
    }
}
