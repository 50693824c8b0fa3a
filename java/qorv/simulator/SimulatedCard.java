package qorv.simulator;

import qorv.SimulatorControl;

/**
 * A card a {@link SimulatedReader} knows of: in its field or out of it. A card taken out loses
 * its state (its selection, authentication, transfer register, power) and keeps its memory; put
 * back, it is found afresh, as a real card is.
 */
public abstract class SimulatedCard {
    final SimulatedReader reader;
    final int id;

    SimulatedCard(SimulatedReader reader, int id) {
        this.reader = reader;
        this.id = id;
    }

    /**
     * The reader that knows this card.
     *
     * @return the simulated reader
     */
    public SimulatedReader reader() {
        return reader;
    }

    /**
     * Puts the card into the field now: a memory card into the contactless field (beside any
     * there), a CPU card into the contact slot.
     *
     * @throws IllegalStateException if the reader is closed, or (a CPU card) another CPU card is
     *     in the slot
     */
    public void putIn() {
        reader.now().putIn(this);
    }

    /**
     * Takes the card out of the field now.
     *
     * @throws IllegalStateException if the reader is closed
     */
    public void takeOut() {
        reader.now().takeOut(this);
    }

    /**
     * Whether the card is in the field.
     *
     * @return whether it is in the field
     * @throws IllegalStateException if the reader is closed
     */
    public boolean inField() {
        synchronized (reader) {
            return Statuses.check(SimulatorControl.inField(reader.port(), id), "asking whether the card is in the field")
                == 1;
        }
    }

    abstract String kind();
}
