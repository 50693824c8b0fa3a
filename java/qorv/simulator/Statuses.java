package qorv.simulator;

import qorv.SimulatorControl;

/**
 * The control surface's refusals in words, with the raw status kept. The kit checks its
 * arguments before any native call, so a refusal is about state: a reader closed, a port taken,
 * a card image or file the card cannot take.
 */
final class Statuses {
    private Statuses() {
    }

    /**
     * {@code status} when it is 0 or more; otherwise an exception saying that {@code doing}
     * failed and why.
     */
    static int check(int status, String doing) {
        if (status >= 0) {
            return status;
        }
        String why;
        switch (status) {
            case SimulatorControl.NOT_ATTACHED:
                why = "the simulated reader was closed";
                break;
            case SimulatorControl.PORT_TAKEN:
                why = "the port is open, or a simulated reader is attached there already";
                break;
            case SimulatorControl.NO_SUCH_CARD:
                why = "the reader knows no such card";
                break;
            case SimulatorControl.SAME_UID:
                why = "the reader knows a memory card with that UID already: two such cards in one field could not"
                    + " be told apart";
                break;
            case SimulatorControl.TOO_MANY_CARDS:
                why = "a simulated reader knows 16 cards at most";
                break;
            case SimulatorControl.BAD_FILE:
                why = "the card has a file with that identifier already, or its parent is no DF, or the short"
                    + " identifier or DF name is taken there";
                break;
            case SimulatorControl.SLOT_TAKEN:
                why = "another CPU card is in the contact slot: take it out first";
                break;
            case SimulatorControl.NO_OUTCOME:
                why = "the interruption does not fit the call";
                break;
            default:
                why = "an argument out of range";
        }
        String message = doing + " failed (control status " + status + "): " + why;
        if (status == SimulatorControl.BAD_ARGUMENT || status == SimulatorControl.NO_OUTCOME
            || status == SimulatorControl.BAD_FILE || status == SimulatorControl.SAME_UID) {
            throw new IllegalArgumentException(message);
        }
        throw new IllegalStateException(message);
    }
}
