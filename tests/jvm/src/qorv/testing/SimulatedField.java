package qorv.testing;

import qorv.simulator.CpuCardBuilder;
import qorv.simulator.MemoryCardBuilder;
import qorv.simulator.SimulatedCpuCard;
import qorv.simulator.SimulatedMemoryCard;
import qorv.simulator.SimulatedReader;

/**
 * A simulated reader attached on a port of a test class's choosing, its field holding what a
 * reader of the environment's holds (a fresh 1K card C25A197E and the simulated reader's own CPU
 * card), taken out and put back by interface, in the field file's words.
 */
public final class SimulatedField implements AutoCloseable {
    public final SimulatedReader reader;
    public final SimulatedMemoryCard memory;
    public final SimulatedCpuCard cpu;

    private SimulatedField(SimulatedReader reader) {
        this.reader = reader;
        this.memory = reader.insert(MemoryCardBuilder.oneK("C25A197E"));
        this.cpu = reader.insert(CpuCardBuilder.standard());
    }

    /** Attaches the reader on {@code port} (1 to 16), both cards in its field. */
    public static SimulatedField on(int port) {
        return new SimulatedField(SimulatedReader.attach(port));
    }

    /**
     * Which cards are in the field now: "empty" none, "contact" the CPU card alone, "contactless"
     * the memory card alone, "card" both. A card taken out loses its state; one left in keeps it.
     */
    public void set(String state) {
        boolean memoryIn = state.equals("card") || state.equals("contactless");
        boolean cpuIn = state.equals("card") || state.equals("contact");
        if (!memoryIn && memory.inField()) {
            memory.takeOut();
        } else if (memoryIn && !memory.inField()) {
            memory.putIn();
        }
        if (!cpuIn && cpu.inField()) {
            cpu.takeOut();
        } else if (cpuIn && !cpu.inField()) {
            cpu.putIn();
        }
    }

    @Override
    public void close() {
        reader.close();
    }
}
