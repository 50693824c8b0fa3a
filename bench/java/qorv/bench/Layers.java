package qorv.bench;

import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import javax.smartcardio.Card;
import javax.smartcardio.CardException;
import javax.smartcardio.CardChannel;
import javax.smartcardio.CardTerminal;
import javax.smartcardio.CardTerminals;
import javax.smartcardio.CommandAPDU;
import javax.smartcardio.TerminalFactory;
import qorv.JavaTQ640;
import qorv.reader.CpuCard;
import qorv.reader.Hex;
import qorv.reader.KeyType;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;
import qorv.smartcardio.JavaTQ640Provider;

/**
 * What a caller pays for one block read and one 5-byte APDU (GET CHALLENGE) through each layer,
 * all over the simulated reader, printed as "LAYER,operation,layer,ns".
 * Usage: Layers ours (the native methods, qorv.reader and our provider, in this JVM, their batches
 * in turn) or Layers jdk (the JDK's "PC/SC" provider, through pcscd and the virtual reader).
 */
public final class Layers {
    static final String BLOCK_READ = "block read";
    static final String APDU = "APDU 5 bytes";
    static final byte[] GET_CHALLENGE = Hex.parse("0084000008");
    static final byte[] READ_BLOCK_4 = Hex.parse("FFB0000410");
    /** The name pcscd gives the virtual reader (tests/pcsc/rig.sh), before each slot's number. */
    static final String VIRTUAL_READER = "javaTQ640 virtual reader";

    private Layers() {
    }

    /**
     * The virtual reader's two terminals among pcscd's, its contactless one first: the rig serves
     * other readers too (the reference card's, whose slots are empty here).
     */
    static List<CardTerminal> virtualReader(CardTerminals all) throws CardException {
        List<CardTerminal> terminals = new ArrayList<>();
        for (String slot : new String[] {" 00 00", " 00 01"}) {
            CardTerminal terminal = all.getTerminal(VIRTUAL_READER + slot);
            Timing.check(terminal != null, "pcscd has no terminal " + VIRTUAL_READER + slot);
            terminals.add(terminal);
        }
        return terminals;
    }

    static void print(String operation, String layer, double nanos) {
        System.out.printf(Locale.ROOT, "LAYER,%s,%s,%.1f%n", operation, layer, nanos);
    }

    public static void main(String[] args) throws Exception {
        if (args[0].equals("ours")) {
            ours();
        } else {
            List<CardTerminal> terminals = virtualReader(TerminalFactory.getInstance("PC/SC", null).terminals());
            try (Connections jdk = new Connections(terminals)) {
                String layer = "JDK PC/SC via pcscd";
                print(BLOCK_READ, layer, Timing.nanosPerOperation(jdk::readBlock)[0]);
                print(APDU, layer, Timing.nanosPerOperation(jdk::getChallenge)[0]);
            }
        }
    }

    /**
     * The native methods and qorv.reader on a session of port 1, and our provider on port 2, set
     * up first and then timed in turn, operation by operation.
     */
    static void ours() throws Exception {
        TerminalFactory factory = TerminalFactory.getInstance(JavaTQ640Provider.TYPE, "2", new JavaTQ640Provider());
        try (Reader reader = Reader.open(1); Connections provider = new Connections(factory.terminals().list())) {
            int handle = reader.handle();
            MemoryCard card = reader.findCard();
            card.authenticate(KeyType.A, 1, MemoryCard.DEFAULT_KEY);
            CpuCard cpu = reader.resetCpuCard();
            char[] block = new char[16];
            char[] command = new char[GET_CHALLENGE.length];
            for (int i = 0; i < command.length; i++) {
                command[i] = (char) (GET_CHALLENGE[i] & 0xFF);
            }
            short[] length = new short[1];
            char[] reply = new char[258];

            double[] reads = Timing.nanosPerOperation(
                () -> Timing.check(JavaTQ640.qo_read(handle, 4, block) == 0, "qo_read failed"),
                () -> card.readBlock(4),
                provider::readBlock);
            double[] exchanges = Timing.nanosPerOperation(
                () -> Timing.check(JavaTQ640.qo_cpuapdu(handle, (short) command.length, command, length, reply) == 0
                    && length[0] == 10 && reply[8] == 0x90, "qo_cpuapdu failed"),
                () -> cpu.transmit(GET_CHALLENGE),
                provider::getChallenge);
            String[] layers = {"JavaTQ640", "qorv.reader", "our provider"};
            for (int i = 0; i < layers.length; i++) {
                print(BLOCK_READ, layers[i], reads[i]);
            }
            for (int i = 0; i < layers.length; i++) {
                print(APDU, layers[i], exchanges[i]);
            }
        }
    }

    /**
     * A javax.smartcardio provider's two connections: the first terminal's memory card,
     * authenticated for block 4, and the second terminal's CPU card.
     */
    static final class Connections implements AutoCloseable {
        final Card memory;
        final CardChannel storage;
        final Card cpu;
        final CardChannel channel;
        final CommandAPDU read = new CommandAPDU(READ_BLOCK_4);
        final CommandAPDU challenge = new CommandAPDU(GET_CHALLENGE);

        Connections(List<CardTerminal> terminals) throws Exception {
            for (CardTerminal terminal : terminals) {
                Timing.check(terminal.waitForCardPresent(10_000), "no card in " + terminal.getName());
            }
            memory = terminals.get(0).connect("*");
            storage = memory.getBasicChannel();
            Timing.check(storage.transmit(new CommandAPDU(Hex.parse("FF82000006FFFFFFFFFFFF"))).getSW() == 0x9000,
                "load key");
            Timing.check(storage.transmit(new CommandAPDU(Hex.parse("FF860000050100046000"))).getSW() == 0x9000,
                "authenticate");
            cpu = terminals.get(1).connect("*");
            channel = cpu.getBasicChannel();
        }

        void readBlock() throws Exception {
            Timing.check(storage.transmit(read).getSW() == 0x9000, "block read failed");
        }

        void getChallenge() throws Exception {
            Timing.check(channel.transmit(challenge).getNr() == 8, "GET CHALLENGE failed");
        }

        @Override
        public void close() throws Exception {
            memory.disconnect(true);
            cpu.disconnect(true);
        }
    }
}
