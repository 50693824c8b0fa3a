package qorv.simulator;

import qorv.SimulatorControl;

/** A CPU card a {@link SimulatedReader} knows of: its EFs read directly, as a test checks them. */
public final class SimulatedCpuCard extends SimulatedCard {
    SimulatedCpuCard(SimulatedReader reader, int id) {
        super(reader, id);
    }

    @Override
    String kind() {
        return "CPU card";
    }

    /**
     * An EF's content, as the card holds it.
     *
     * @param id the EF's file identifier
     * @return its bytes
     * @throws IllegalArgumentException if the card has no EF with that identifier
     * @throws IllegalStateException if the reader is closed
     */
    public byte[] file(int id) {
        if (id < 0 || id > 0xFFFF) {
            throw new IllegalArgumentException(String.format("a file identifier is 0000 to FFFF, not %X", id));
        }
        synchronized (reader) {
            int length = SimulatorControl.readFile(reader.port(), this.id, id, null);
            if (length == SimulatorControl.BAD_FILE) {
                throw new IllegalArgumentException(String.format("the card has no EF %04X", id));
            }
            byte[] content = new byte[Statuses.check(length, String.format("reading EF %04X", id))];
            Statuses.check(SimulatorControl.readFile(reader.port(), this.id, id, content),
                String.format("reading EF %04X", id));
            return content;
        }
    }

    /**
     * Says which card this is.
     *
     * @return "CPU card"
     */
    @Override
    public String toString() {
        return kind();
    }
}
