import java.io.DataInputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.net.SocketTimeoutException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;

/**
 * Plays vpcd to the tool's {@code pcsc} command, run as a user runs it ({@code java -jar
 * javaTQ640.jar pcsc}), with messages drawn from a seeded random source: controls, storage-card
 * pseudo-APDUs and CPU-card APDUs (well-formed, malformed, mutated, empty, over-long), several at
 * a time, connections cut between messages and in the middle of one, the card taken out of the
 * field and put back. It stops at the first broken rule:
 * <ul>
 * <li>the process stays up and prints no stack trace;
 * <li>every APDU is answered, within 10 s, before the next one, and the slot comes back after a cut;
 * <li>every response ends in a status word (SW1 61-6F or 90-9F), the storage-card slot's in the
 * set it documents, with data only on success; every ATR is 2 to 33 bytes with its initial
 * character (ISO/IEC 7816-3).
 * </ul>
 * The seed is printed first; {@code --seed N} replays a run. The last line gives the messages
 * sent and the findings.
 *
 * <p>Usage: {@code VpcdDriver --jar JAR --work FOLDER --seconds N [--messages N] [--seed N] [--java JAVA]}
 */
public final class VpcdDriver {
    static final int TIMEOUT_MILLISECONDS = 10_000;
    static final int[] STORAGE_WORDS = {0x9000, 0x6282, 0x6300, 0x6383, 0x6385, 0x6388, 0x6389, 0x6700, 0x6982,
        0x6984, 0x6986, 0x6988, 0x6A80, 0x6A81, 0x6A82, 0x6E00, 0x6F00};

    final Random random;
    final long seed;
    final Path work;
    final Path field;
    Process reader;
    long messages;
    long cuts;
    long fieldChanges;
    final List<byte[]> sent = new ArrayList<>();  // for mutations

    VpcdDriver(long seed, Path work) {
        this.seed = seed;
        this.random = new Random(seed);
        this.work = work;
        this.field = work.resolve("field");
    }

    /** A broken rule: said with the seed that replays it. */
    static final class Finding extends Exception {
        private static final long serialVersionUID = 1L;

        Finding(String what) {
            super(what);
        }
    }

    /** One of vpcd's two slots: its listening socket and the reader's connection to it. */
    final class Slot {
        final ServerSocket server;
        final boolean storage;
        Socket socket;
        DataInputStream in;
        OutputStream out;

        Slot(ServerSocket server, boolean storage) {
            this.server = server;
            this.storage = storage;
        }

        String name() {
            return storage ? "contactless slot" : "contact slot";
        }

        void accept() throws IOException, Finding {
            server.setSoTimeout(storage && messages == 0 ? 60_000 : TIMEOUT_MILLISECONDS);
            try {
                socket = server.accept();
            } catch (SocketTimeoutException e) {
                throw new Finding(name() + ": the reader did not connect within " + server.getSoTimeout() / 1000 + " s");
            }
            socket.setTcpNoDelay(true);
            socket.setSoTimeout(TIMEOUT_MILLISECONDS);
            in = new DataInputStream(socket.getInputStream());
            out = socket.getOutputStream();
        }

        void close() {
            if (socket != null) {
                try {
                    socket.close();
                } catch (IOException e) {
                    // gone already
                }
                socket = null;
            }
        }

        byte[] receive(String after) throws IOException, Finding {
            try {
                int length = in.readUnsignedShort();
                byte[] message = new byte[length];
                in.readFully(message);
                return message;
            } catch (SocketTimeoutException e) {
                throw new Finding(name() + ": no answer within 10 s to " + after);
            } catch (IOException e) {
                throw new Finding(name() + ": the connection ended before the answer to " + after + " (" + e.getMessage() + ")");
            }
        }
    }

    static String hex(byte[] bytes) {
        StringBuilder text = new StringBuilder();
        for (int i = 0; i < bytes.length && i < 64; i++) {
            text.append(String.format("%02X", bytes[i] & 0xFF));
        }
        return bytes.length > 64 ? text + "... (" + bytes.length + " bytes)" : text.toString();
    }

    byte[] bytes(int count) {
        byte[] out = new byte[count];
        random.nextBytes(out);
        return out;
    }

    static byte[] join(int[] head, byte[] tail) {
        byte[] out = new byte[head.length + tail.length];
        for (int i = 0; i < head.length; i++) {
            out[i] = (byte) head[i];
        }
        System.arraycopy(tail, 0, out, head.length, tail.length);
        return out;
    }

    int block() {
        return random.nextInt(4) == 0 ? random.nextInt(300) : 4 + random.nextInt(4);
    }

    /** A storage-card pseudo-APDU, mostly one the slot knows, with its arguments often right. */
    byte[] storageCommand() {
        int b = block();
        switch (random.nextInt(10)) {
            case 0:
                return join(new int[] {0xFF, 0xCA, random.nextInt(3) == 0 ? random.nextInt(2) : 0, 0, random.nextInt(3) == 0 ? random.nextInt(256) : 0}, new byte[0]);
            case 1: {
                byte[] key = random.nextBoolean() ? new byte[] {-1, -1, -1, -1, -1, -1} : bytes(random.nextInt(8));
                return join(new int[] {0xFF, 0x82, random.nextBoolean() ? 0 : 0x20, random.nextInt(3), key.length}, key);
            }
            case 2:
                return join(new int[] {0xFF, 0x86, 0, 0, 5, random.nextInt(5) == 0 ? 2 : 1, b >> 8, b & 0xFF, random.nextBoolean() ? 0x60 : 0x61, random.nextInt(3)}, new byte[0]);
            case 3:
                return join(new int[] {0xFF, 0x88, b >> 8, b & 0xFF, 0x60 + random.nextInt(3), random.nextInt(3)}, new byte[0]);
            case 4:
                return join(new int[] {0xFF, 0xB0, b >> 8, b & 0xFF, new int[] {0, 16, 32, 48, 64, 5, 255}[random.nextInt(7)]}, new byte[0]);
            case 5: {
                byte[] data = bytes(random.nextInt(4) == 0 ? random.nextInt(70) : 16);
                return join(new int[] {0xFF, 0xD6, b >> 8, b & 0xFF, data.length}, data);
            }
            case 6:
                return join(new int[] {0xFF, 0xB1, b >> 8, b & 0xFF, random.nextInt(4) == 0 ? random.nextInt(256) : 4}, new byte[0]);
            case 7: {
                byte[] value = bytes(4);
                if (random.nextBoolean()) {
                    value[0] = 0;
                }
                return join(new int[] {0xFF, 0xD7, b >> 8, b & 0xFF, 5, random.nextInt(4)}, value);
            }
            case 8:
                return join(new int[] {0xFF, 0xD7, b >> 8, b & 0xFF, 2, 3, block()}, new byte[0]);
            default:
                return join(new int[] {random.nextInt(4) == 0 ? random.nextInt(256) : 0xFF, random.nextInt(256), random.nextInt(256), random.nextInt(256)}, bytes(random.nextInt(20)));
        }
    }

    /** A CPU-card APDU: the card's own commands, or anything. */
    byte[] cpuCommand() {
        switch (random.nextInt(7)) {
            case 0:
                return join(new int[] {0, 0xA4, 0, 0x0C, 2, 0x3F, 0}, new byte[0]);
            case 1:
                return join(new int[] {0, 0xA4, 4, random.nextBoolean() ? 0 : 0x0C, 7, 0xF0, 0x51, 0x53, 0x49, 0x4D, 0x41, 0x50}, new byte[0]);
            case 2:
                return join(new int[] {0, 0xB0, random.nextBoolean() ? 0x81 : 0, random.nextInt(256), random.nextInt(256)}, new byte[0]);
            case 3: {
                byte[] data = bytes(1 + random.nextInt(8));
                return join(new int[] {0, 0xD6, random.nextBoolean() ? 0x81 : 0, random.nextInt(128), data.length}, data);
            }
            case 4:
                return join(new int[] {0, 0x84, 0, 0, random.nextBoolean() ? 8 : random.nextInt(256)}, new byte[0]);
            case 5:
                return join(new int[] {0, 0xC0, 0, 0, random.nextInt(256)}, new byte[0]);
            default:
                return bytes(2 + random.nextInt(30));
        }
    }

    /** A message for the slot: a control, an APDU, a mutated earlier one, or an odd length. */
    byte[] message(Slot slot) {
        int kind = random.nextInt(100);
        if (kind < 10) {
            return new byte[] {(byte) new int[] {0, 1, 2, 4, 4, 3, 5, 255}[random.nextInt(8)]};
        }
        if (kind < 20 && !sent.isEmpty()) {
            byte[] mutated = sent.get(random.nextInt(sent.size())).clone();
            int where = random.nextInt(Math.max(1, mutated.length));
            switch (random.nextInt(3)) {
                case 0:
                    if (mutated.length > 0) {
                        mutated[where] ^= (byte) (1 << random.nextInt(8));
                    }
                    return mutated.length < 2 ? storageCommand() : mutated;
                case 1:
                    return where >= 2 ? Arrays.copyOf(mutated, where) : mutated.length < 2 ? cpuCommand() : mutated;
                default:
                    return Arrays.copyOf(mutated, mutated.length + 1 + random.nextInt(4));
            }
        }
        if (kind < 22) {
            return bytes(random.nextBoolean() ? 513 + random.nextInt(600) : 2000 + random.nextInt(8000));
        }
        byte[] apdu = slot.storage ? storageCommand() : cpuCommand();
        if (sent.size() < 256) {
            sent.add(apdu);
        } else {
            sent.set(random.nextInt(256), apdu);
        }
        return apdu;
    }

    void checkResponse(Slot slot, byte[] apdu, byte[] response) throws Finding {
        String said = slot.name() + ": " + hex(apdu) + " answered " + hex(response);
        if (response.length < 2) {
            throw new Finding(said + ": no status word");
        }
        int sw1 = response[response.length - 2] & 0xFF;
        int sw = sw1 << 8 | (response[response.length - 1] & 0xFF);
        if (!(sw1 >= 0x61 && sw1 <= 0x6F) && !(sw1 >= 0x90 && sw1 <= 0x9F)) {
            throw new Finding(said + ": SW1 is not a status");
        }
        if (slot.storage) {
            boolean known = sw1 == 0x6C;
            for (int word : STORAGE_WORDS) {
                known |= word == sw;
            }
            if (!known) {
                throw new Finding(said + ": a status word the storage-card commands do not give");
            }
            // A value command's failure (FF C2) carries its error status, C0 03 then the card's word.
            boolean errorStatus = response.length == 7 && response[0] == (byte) 0xC0 && response[1] == 0x03;
            if (response.length > 2 && sw != 0x9000 && sw != 0x6282 && !errorStatus) {
                throw new Finding(said + ": data with a failure");
            }
        }
    }

    void checkAtr(Slot slot, byte[] atr) throws Finding {
        if (atr.length < 2 || atr.length > 33 || (atr[0] != 0x3B && atr[0] != 0x3F)) {
            throw new Finding(slot.name() + ": the ATR " + hex(atr) + " is not one");
        }
    }

    /** Sends a few messages at once, as fast as the reader takes them, and checks every answer. */
    void batch(Slot slot) throws IOException, Finding {
        int count = 1 + random.nextInt(8);
        List<byte[]> batch = new ArrayList<>();
        java.io.ByteArrayOutputStream bytes = new java.io.ByteArrayOutputStream();
        for (int i = 0; i < count; i++) {
            byte[] message = message(slot);
            batch.add(message);
            bytes.write(message.length >> 8);
            bytes.write(message.length);
            bytes.write(message, 0, message.length);
        }
        slot.out.write(bytes.toByteArray());
        slot.out.flush();
        for (byte[] message : batch) {
            messages++;
            if (message.length == 1) {
                int control = message[0] & 0xFF;
                if (control == 4) {
                    checkAtr(slot, slot.receive("the ATR request"));
                }
                continue;
            }
            checkResponse(slot, message, slot.receive(hex(message)));
        }
    }

    /** Ends the connection between messages, or in the middle of one; the reader must come back. */
    void cut(Slot slot) throws IOException, Finding {
        switch (random.nextInt(3)) {
            case 0:
                slot.out.write(0x00);  // half a length
                break;
            case 1:
                slot.out.write(new byte[] {0x00, 0x10, (byte) 0xFF, (byte) 0xCA});  // half a message
                break;
            default:
                break;
        }
        slot.out.flush();
        slot.close();
        cuts++;
        slot.accept();
    }

    /** The card out of the field, then back: both slots close, and connect again. */
    void takeOutAndPutBack(Slot[] slots) throws IOException, Finding {
        Files.write(field, "empty\n".getBytes(StandardCharsets.US_ASCII));
        for (Slot slot : slots) {
            slot.close();
        }
        pause(300);
        Files.write(field, "card\n".getBytes(StandardCharsets.US_ASCII));
        fieldChanges++;
        for (Slot slot : slots) {
            slot.accept();
        }
    }

    static void pause(int milliseconds) {
        try {
            Thread.sleep(milliseconds);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    void checkReader() throws IOException, Finding {
        if (!reader.isAlive()) {
            throw new Finding("the pcsc command ended, exit " + reader.exitValue());
        }
        String log = new String(Files.readAllBytes(work.resolve("reader.log")), StandardCharsets.UTF_8);
        if (log.contains("Exception") || log.contains("\tat ")) {
            throw new Finding("the pcsc command printed a stack trace (" + work.resolve("reader.log") + ")");
        }
    }

    void run(String java, String jar, long seconds, long maxMessages) throws Exception {
        Files.createDirectories(work);
        Files.write(field, "card\n".getBytes(StandardCharsets.US_ASCII));
        ServerSocket[] servers = twoPorts();
        ProcessBuilder builder = new ProcessBuilder(java, "-jar", jar, "--port", "1", "pcsc", "--vpcd",
            "127.0.0.1:" + servers[0].getLocalPort());
        builder.environment().put("QORV_SIM_FIELD_FILE", field.toString());
        builder.redirectErrorStream(true).redirectOutput(work.resolve("reader.log").toFile());
        reader = builder.start();
        Slot[] slots = {new Slot(servers[0], true), new Slot(servers[1], false)};
        String ended = null;
        try {
            for (Slot slot : slots) {
                slot.accept();
            }
            long end = System.nanoTime() + seconds * 1_000_000_000L;
            long batches = 0;
            while (System.nanoTime() < end && (maxMessages < 0 || messages < maxMessages)) {
                Slot slot = slots[random.nextInt(2)];
                int what = random.nextInt(20_000);
                if (what == 0) {
                    takeOutAndPutBack(slots);
                } else if (what < 100) {
                    cut(slot);
                } else {
                    batch(slot);
                }
                if (++batches % 10_000 == 0) {
                    checkReader();
                }
            }
            checkReader();
        } catch (Finding finding) {
            ended = finding.getMessage();
        } finally {
            for (Slot slot : slots) {
                slot.close();
            }
            reader.destroy();
            reader.waitFor();
            servers[0].close();
            servers[1].close();
        }
        System.out.printf("%d messages, %d cuts, %d times the card out and back%n", messages, cuts, fieldChanges);
        if (ended != null) {
            System.out.println("FINDING: " + ended);
            System.out.println("replay with --seed " + seed + (maxMessages >= 0 ? " --messages " + maxMessages : ""));
        }
        System.out.printf("vpcd_driver: %d messages, %d findings%n", messages, ended == null ? 0 : 1);
        System.exit(ended == null ? 0 : 1);
    }

    /** Two free ports in a row, listened on as vpcd does. */
    static ServerSocket[] twoPorts() throws IOException {
        for (int attempt = 0; attempt < 20; attempt++) {
            ServerSocket first = new ServerSocket(0, 1, InetAddress.getLoopbackAddress());
            try {
                return new ServerSocket[] {first, new ServerSocket(first.getLocalPort() + 1, 1, InetAddress.getLoopbackAddress())};
            } catch (IOException taken) {
                first.close();
            }
        }
        throw new IOException("no two free ports in a row");
    }

    public static void main(String[] args) throws Exception {
        String jar = null;
        String work = null;
        String java = Paths.get(System.getProperty("java.home"), "bin", "java").toString();
        long seconds = 20;
        long maxMessages = -1;
        long seed = System.nanoTime();
        for (int i = 0; i + 1 < args.length; i += 2) {
            switch (args[i]) {
                case "--jar":
                    jar = args[i + 1];
                    break;
                case "--work":
                    work = args[i + 1];
                    break;
                case "--java":
                    java = args[i + 1];
                    break;
                case "--seconds":
                    seconds = Long.parseLong(args[i + 1]);
                    break;
                case "--messages":
                    maxMessages = Long.parseLong(args[i + 1]);
                    break;
                case "--seed":
                    seed = Long.parseLong(args[i + 1]);
                    break;
                default:
                    throw new IllegalArgumentException("unknown option " + args[i]);
            }
        }
        if (jar == null || work == null) {
            System.err.println("usage: VpcdDriver --jar JAR --work FOLDER --seconds N [--messages N] [--seed N] [--java JAVA]");
            System.exit(2);
        }
        System.out.println("vpcd driver: seed " + seed);
        new VpcdDriver(seed, Paths.get(work)).run(java, jar, seconds, maxMessages);
    }
}
