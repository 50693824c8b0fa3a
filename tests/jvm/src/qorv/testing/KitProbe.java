package qorv.testing;

import qorv.reader.Reader;
import qorv.simulator.MemoryCardBuilder;
import qorv.simulator.SimulatedReader;

/**
 * A program's test as the kit runs it in a JVM of its own: a simulated reader attached with a
 * card of its own, found through the Java API; prints "UID 04A1B2C3", or the loader's message.
 */
public final class KitProbe {
    private KitProbe() {
    }

    public static void main(String[] args) {
        try (SimulatedReader simulated = SimulatedReader.attach()) {
            simulated.insert(MemoryCardBuilder.oneK("04A1B2C3"));
            try (Reader reader = Reader.open(simulated.port())) {
                System.out.println("UID " + reader.findCard().uidHex());
            }
        } catch (UnsatisfiedLinkError e) {
            System.out.println(e.getMessage());
        }
    }
}
