package qorv.bench;

import java.util.List;
import java.util.Locale;
import javax.smartcardio.Card;
import javax.smartcardio.CardChannel;
import javax.smartcardio.CardTerminal;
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
 * Usage: Layers ours (the native methods, qorv.reader and our provider, in this JVM) or
 * Layers jdk (the JDK's "PC/SC" provider, through pcscd and the virtual reader).
 */
public final class Layers {
    static final String BLOCK_READ = "block read";
    static final String APDU = "APDU 5 bytes";
    static final byte[] GET_CHALLENGE = Hex.parse("0084000008");
    static final byte[] READ_BLOCK_4 = Hex.parse("FFB0000410");

    private Layers() {
    }

    static void print(String operation, String layer, double nanos) {
        System.out.printf(Locale.ROOT, "LAYER,%s,%s,%.1f%n", operation, layer, nanos);
    }

    public static void main(String[] args) throws Exception {
        if (args[0].equals("ours")) {
            nativeAndApi();
            TerminalFactory factory = TerminalFactory.getInstance(JavaTQ640Provider.TYPE, "2", new JavaTQ640Provider());
            provider("our provider", factory.terminals().list());
        } else {
            provider("JDK PC/SC via pcscd", TerminalFactory.getInstance("PC/SC", null).terminals().list());
        }
    }

    /** The native methods and qorv.reader, on one session of port 1. */
    static void nativeAndApi() throws Exception {
        try (Reader reader = Reader.open(1)) {
            int handle = reader.handle();
            MemoryCard card = reader.findCard();
            card.authenticate(KeyType.A, 1, MemoryCard.DEFAULT_KEY);
            char[] block = new char[16];
            print(BLOCK_READ, "JavaTQ640", Timing.nanosPerOperation(
                () -> Timing.check(JavaTQ640.qo_read(handle, 4, block) == 0, "qo_read failed")));
            print(BLOCK_READ, "qorv.reader", Timing.nanosPerOperation(() -> card.readBlock(4)));

            CpuCard cpu = reader.resetCpuCard();
            char[] command = new char[GET_CHALLENGE.length];
            for (int i = 0; i < command.length; i++) {
                command[i] = (char) (GET_CHALLENGE[i] & 0xFF);
            }
            short[] length = new short[1];
            char[] reply = new char[258];
            print(APDU, "JavaTQ640", Timing.nanosPerOperation(() -> Timing.check(
                JavaTQ640.qo_cpuapdu(handle, (short) command.length, command, length, reply) == 0 && length[0] == 10
                    && reply[8] == 0x90, "qo_cpuapdu failed")));
            print(APDU, "qorv.reader", Timing.nanosPerOperation(() -> cpu.transmit(GET_CHALLENGE)));
        }
    }

    /** A javax.smartcardio provider whose first terminal holds the memory card and second the CPU card. */
    static void provider(String layer, List<CardTerminal> terminals) throws Exception {
        for (CardTerminal terminal : terminals) {
            Timing.check(terminal.waitForCardPresent(10_000), "no card in " + terminal.getName());
        }
        Card memory = terminals.get(0).connect("*");
        CardChannel storage = memory.getBasicChannel();
        Timing.check(storage.transmit(new CommandAPDU(Hex.parse("FF82000006FFFFFFFFFFFF"))).getSW() == 0x9000, "load key");
        Timing.check(storage.transmit(new CommandAPDU(Hex.parse("FF860000050100046000"))).getSW() == 0x9000, "authenticate");
        CommandAPDU read = new CommandAPDU(READ_BLOCK_4);
        print(BLOCK_READ, layer, Timing.nanosPerOperation(
            () -> Timing.check(storage.transmit(read).getSW() == 0x9000, "block read failed")));
        memory.disconnect(true);

        Card cpu = terminals.get(1).connect("*");
        CardChannel channel = cpu.getBasicChannel();
        CommandAPDU challenge = new CommandAPDU(GET_CHALLENGE);
        print(APDU, layer, Timing.nanosPerOperation(() -> {
            Timing.check(channel.transmit(challenge).getNr() == 8, "GET CHALLENGE failed");
        }));
        cpu.disconnect(true);
    }
}
