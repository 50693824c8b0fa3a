package qorv.pcsc;

import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.net.InetSocketAddress;
import java.net.Socket;
import java.net.SocketOption;
import java.net.SocketTimeoutException;
import qorv.reader.CpuCard;
import qorv.reader.Hex;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;
import qorv.reader.ReaderException;

/**
 * The reader served to pcscd through its vpcd driver, so that every PC/SC program on the machine
 * can use it. vpcd offers two slots, each a TCP port on which it waits for a card; a card is in
 * the slot while its connection is open. The first slot (by default port 35963) holds the
 * memory card, as PC/SC readers offer storage cards; the second (the next port) the CPU card.
 *
 * <p>Each message is a 2-byte big-endian length and its bytes. A 1-byte message is a control
 * (0 power off, 1 power on, 2 reset, 4 send the ATR); any other is an APDU, answered with the
 * response. A slot connects while its card is in the field and closes when the card has left
 * (a command that finds it gone is answered 6F00 first). The field is polled while the slot is
 * idle: a card pcscd has powered is asked in a way that leaves its session as it was
 * ({@link MemoryCard#stillInField()}, {@link CpuCard#stillInField()}), any other as a card
 * found there would be.
 *
 * <p>Any user of the machine may listen on vpcd's port before pcscd does: on this machine only
 * a listener that root or the user runs is served ({@link PortOwners}); nothing is sent to
 * another, and the slot says so and tries again later.
 */
public final class VirtualReader {
    /** vpcd's first port; the second slot is on the next one. */
    public static final int DEFAULT_PORT = 35963;
    static final int POLL_MILLISECONDS = 100;
    static final int LONGEST_RETRY_MILLISECONDS = 5000;
    /** The answer to a command whose card left the field: not carried out, no precise diagnosis. */
    static final byte[] CARD_LEFT = {0x6F, 0x00};

    private final Reader reader;
    private final String host;
    private final int firstPort;
    private final PrintStream log;
    private final boolean trace;
    private volatile boolean running = true;

    /**
     * A virtual reader for {@code reader}, not yet serving.
     *
     * @param reader the open reader whose cards it serves
     * @param host where vpcd listens
     * @param firstPort the contactless slot's port; the contact slot's is the next one
     * @param log where a line per connection goes (and, with {@code trace}, two per APDU)
     * @param trace whether to print every APDU and its response
     */
    public VirtualReader(Reader reader, String host, int firstPort, PrintStream log, boolean trace) {
        this.reader = reader;
        this.host = host;
        this.firstPort = firstPort;
        this.log = log;
        this.trace = trace;
    }

    /**
     * Serves both slots until {@link #stop()}; the contact slot on a thread of its own.
     *
     * @throws InterruptedException if the thread is interrupted while waiting for the other slot
     */
    public void serve() throws InterruptedException {
        Thread contact = new Thread(new Slot(new ContactCard(), firstPort + 1)::run, "vpcd contact slot");
        contact.setDaemon(true);
        contact.start();
        new Slot(new ContactlessCard(), firstPort).run();
        contact.join();
    }

    /**
     * Whom the virtual reader serves at {@code host}, in a few words: on this machine, a vpcd
     * that root or the user runs, as the kernel's socket tables show (on Linux); on another
     * machine, whoever listens there, as the user named it.
     *
     * @param host where vpcd listens
     * @return the words, for the command's first line
     */
    public static String trust(String host) {
        return PortOwners.trust(host);
    }

    /** Ends {@link #serve()} within a polling period. */
    public void stop() {
        running = false;
    }

    /** What a slot holds: a card that can be probed, powered, reset and talked to. */
    interface SlotCard {
        String name();

        /**
         * Whether a card is in the field; asked only while the slot's card is not powered. vpcd
         * asks for the ATR to see that a card is there, powered or not: a card found here must
         * be able to give it.
         */
        boolean present();

        /** Whether the powered card is still there, asked so that its session is as it was. */
        boolean stillInField();

        /** Powers the card up (or resets it): its ATR, or null when no card answers. */
        byte[] powerOn();

        void powerOff();

        byte[] atr();

        /** The response to one APDU, or null when the card has left the field. */
        byte[] transmit(byte[] apdu);
    }

    private static byte[] statusWord(int sw) {
        return new byte[] {(byte) (sw >> 8), (byte) sw};
    }

    /** The memory card, through the storage-card pseudo-APDUs. */
    final class ContactlessCard implements SlotCard {
        private final StorageCardCommands commands = new StorageCardCommands(null);
        private MemoryCard card;      // while powered
        private MemoryCard lastFound;  // for the ATR

        private boolean find() {
            try {
                lastFound = reader.findCard();
                return true;
            } catch (ReaderException e) {
                return false;
            }
        }

        @Override
        public String name() {
            return "contactless slot";
        }

        @Override
        public boolean present() {
            return find();
        }

        @Override
        public boolean stillInField() {
            return card != null && card.stillInField();
        }

        @Override
        public byte[] powerOn() {
            card = find() ? lastFound : null;
            commands.useCard(card);
            return card == null ? null : StorageCardCommands.atr(card);
        }

        @Override
        public void powerOff() {
            card = null;
            commands.useCard(null);
        }

        @Override
        public byte[] atr() {
            return StorageCardCommands.atr(lastFound);
        }

        @Override
        public byte[] transmit(byte[] apdu) {
            return card == null ? commands.process(apdu) : CardExchanges.storage(commands, reader, apdu);
        }
    }

    /** The CPU card: APDUs exchanged as they come. */
    final class ContactCard implements SlotCard {
        private CpuCard cpu;
        private byte[] atr = new byte[0];

        @Override
        public String name() {
            return "contact slot";
        }

        @Override
        public boolean present() {
            try {
                CpuCard probed = reader.resetCpuCard();
                atr = probed.atr();
                probed.powerDown();
                return true;
            } catch (ReaderException e) {
                return false;
            }
        }

        @Override
        public boolean stillInField() {
            return cpu != null && cpu.stillInField();
        }

        @Override
        public byte[] powerOn() {
            try {
                cpu = reader.resetCpuCard();
            } catch (ReaderException e) {
                cpu = null;
                return null;
            }
            atr = cpu.atr();
            return atr;
        }

        @Override
        public void powerOff() {
            if (cpu != null) {
                try {
                    cpu.powerDown();
                } catch (ReaderException e) {
                    // a card already gone is down
                }
                cpu = null;
            }
        }

        @Override
        public byte[] atr() {
            return atr.clone();
        }

        @Override
        public byte[] transmit(byte[] apdu) {
            if (cpu == null) {
                return statusWord(0x6985);  // not powered: conditions of use not satisfied
            }
            return CardExchanges.cpu(cpu, reader, apdu);
        }
    }

    /** One vpcd slot: connects while its card is in the field and answers vpcd's messages. */
    final class Slot {
        private final SlotCard card;
        private final int port;
        private boolean powered;

        Slot(SlotCard card, int port) {
            this.card = card;
            this.port = port;
        }

        void run() {
            int retry = POLL_MILLISECONDS;
            boolean toldWaiting = false;
            String toldRefusal = null;
            while (running) {
                if (!card.present()) {
                    pause(POLL_MILLISECONDS);
                    continue;
                }
                InetSocketAddress vpcd = new InetSocketAddress(host, port);
                // Whoever listens there is judged before the connection and again on it, the
                // listener having perhaps changed between: nothing is sent before both.
                String refusal = PortOwners.refusal(vpcd, null);
                Socket socket = new Socket();
                try {
                    if (refusal == null) {
                        socket.connect(vpcd, 2000);
                        refusal = PortOwners.refusal((InetSocketAddress) socket.getRemoteSocketAddress(),
                            (InetSocketAddress) socket.getLocalSocketAddress());
                    }
                } catch (IOException e) {
                    close(socket);
                    if (!toldWaiting) {
                        log.printf("javaTQ640 pcsc: %s: vpcd is not listening on %s:%d (%s); trying again%n",
                            card.name(), host, port, e.getMessage());
                        toldWaiting = true;
                    }
                    pause(retry);
                    retry = Math.min(retry * 2, LONGEST_RETRY_MILLISECONDS);
                    continue;
                }
                if (refusal != null) {
                    close(socket);
                    if (!refusal.equals(toldRefusal)) {
                        log.printf("javaTQ640 pcsc: %s: %s; trying again%n", card.name(), refusal);
                        toldRefusal = refusal;
                    }
                    pause(retry);
                    retry = Math.min(retry * 2, LONGEST_RETRY_MILLISECONDS);
                    continue;
                }
                retry = POLL_MILLISECONDS;
                toldWaiting = false;
                toldRefusal = null;
                log.printf("javaTQ640 pcsc: %s: card in the field, connected to vpcd at %s:%d%n",
                    card.name(), host, port);
                String end;
                try {
                    end = session(socket);
                } catch (IOException e) {
                    end = "vpcd closed the connection (" + e.getMessage() + ")";
                } finally {
                    close(socket);
                    if (powered) {
                        card.powerOff();
                        powered = false;
                    }
                }
                log.printf("javaTQ640 pcsc: %s: disconnected: %s%n", card.name(), end);
            }
        }

        /** Answers vpcd until the card leaves or the connection ends; says which. */
        String session(Socket socket) throws IOException {
            socket.setTcpNoDelay(true);
            InputStream in = socket.getInputStream();
            OutputStream out = socket.getOutputStream();
            while (running) {
                acknowledgeAtOnce(socket);
                socket.setSoTimeout(POLL_MILLISECONDS);
                int high;
                try {
                    high = in.read();
                } catch (SocketTimeoutException idle) {
                    if (powered ? !card.stillInField() : !card.present()) {
                        return "the card left the field";
                    }
                    continue;
                }
                if (high < 0) {
                    return "vpcd closed the connection";
                }
                socket.setSoTimeout(10_000);  // the rest of a message follows at once
                int length = high << 8 | readByte(in);
                byte[] message = new byte[length];
                for (int read = 0; read < length; ) {
                    int n = in.read(message, read, length - read);
                    if (n < 0) {
                        throw new EOFException("in the middle of a message");
                    }
                    read += n;
                }
                if (length == 1) {
                    if (!control(message[0] & 0xFF, out)) {
                        return "the card left the field";
                    }
                } else if (length > 1) {
                    byte[] response = card.transmit(message);
                    if (trace) {
                        log.printf("javaTQ640 pcsc: %s: > %s%n", card.name(), Hex.format(message));
                        log.printf("javaTQ640 pcsc: %s: < %s%n", card.name(),
                            response == null ? "(the card left the field)" : Hex.format(response));
                    }
                    if (response == null) {
                        // Answered before the slot closes: vpcd takes a connection that ends
                        // in the middle of a command for a card that never leaves.
                        send(out, CARD_LEFT);
                        return "the card left the field";
                    }
                    send(out, response);
                }
            }
            return "stopped";
        }

        /** Carries out a control; false when the card no longer answers. */
        boolean control(int code, OutputStream out) throws IOException {
            if (trace && code != 4) {  // vpcd asks for the ATR at every poll
                log.printf("javaTQ640 pcsc: %s: %s%n", card.name(),
                    code == 0 ? "power off" : code == 1 ? "power on" : code == 2 ? "reset" : "control " + code);
            }
            switch (code) {
                case 0:
                    card.powerOff();
                    powered = false;
                    return true;
                case 1:
                case 2:
                    powered = card.powerOn() != null;
                    return powered;
                case 4:
                    send(out, card.atr());
                    return true;
                default:
                    return true;  // vpcd sends no others; ignoring one keeps the slot alive
            }
        }
    }

    /**
     * vpcd writes a message's length and its body separately, with Nagle's algorithm on, so the
     * body waits until the length is acknowledged: a delayed acknowledgement would cost 40 ms a
     * message. Linux leaves quick-acknowledgement mode by itself, so it is set before each one.
     * The option exists from Java 10 on, on Linux; this class is built for Java 8, hence reflection.
     */
    private static void acknowledgeAtOnce(Socket socket) {
        if (QUICK_ACK == null || SET_OPTION == null) {
            return;
        }
        try {
            SET_OPTION.invoke(socket, QUICK_ACK, Boolean.TRUE);
        } catch (IllegalAccessException | InvocationTargetException e) {
            // not offered on this system: messages are slower, never wrong
        }
    }

    private static final SocketOption<?> QUICK_ACK = quickAckOption();
    private static final Method SET_OPTION = setOptionMethod();

    private static SocketOption<?> quickAckOption() {
        try {
            return (SocketOption<?>) Class.forName("jdk.net.ExtendedSocketOptions").getField("TCP_QUICKACK").get(null);
        } catch (ReflectiveOperationException | LinkageError e) {
            return null;
        }
    }

    private static Method setOptionMethod() {
        try {
            return Socket.class.getMethod("setOption", SocketOption.class, Object.class);
        } catch (NoSuchMethodException e) {
            return null;
        }
    }

    private static int readByte(InputStream in) throws IOException {
        int b = in.read();
        if (b < 0) {
            throw new EOFException("in the middle of a message");
        }
        return b;
    }

    private static void send(OutputStream out, byte[] message) throws IOException {
        byte[] framed = new byte[message.length + 2];
        framed[0] = (byte) (message.length >> 8);
        framed[1] = (byte) message.length;
        System.arraycopy(message, 0, framed, 2, message.length);
        out.write(framed);
        out.flush();
    }

    private static void close(Socket socket) {
        try {
            socket.close();
        } catch (IOException e) {
            // nothing more to do with it
        }
    }

    private void pause(int milliseconds) {
        try {
            Thread.sleep(milliseconds);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            running = false;
        }
    }
}
