package qorv.tool;

import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.time.LocalDateTime;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import qorv.pcsc.VirtualReader;
import qorv.reader.CpuCard;
import qorv.reader.Hex;
import qorv.reader.KeyType;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;
import qorv.reader.ReaderException;

/**
 * Checks a reader from the shell: {@code java -jar javaTQ640.jar [--port N] [--baud N] COMMAND}.
 * Exit status 0 on success, 1 when the reader reports a failure, 2 for a command line it does
 * not understand.
 */
public final class Main {
    static final int FAILED = 1;
    static final int USAGE = 2;

    static final String HELP = String.join("\n",
        "usage: java -jar javaTQ640.jar [--port N] [--baud N] COMMAND [ARGS]",
        "",
        "commands:",
        "  card                      show the memory card's UID, ATQA and SAK",
        "  read BLOCK [KEYOPTS]      read one block (0-63, 0-255 on a 4K card)",
        "  dump FILE [KEYOPTS]       write every readable block to FILE, a raw 1024-byte dump",
        "  apdu HEX [HEX ...]        reset the CPU card, then send each APDU and print the reply",
        "  clock                     read the reader's clock",
        "  clock set YYYY-MM-DDTHH:MM:SS   set it",
        "  beep [TENS_OF_MS]         sound the beeper (default 10, 100 ms)",
        "  pcsc [--vpcd HOST:PORT] [--trace]",
        "                            serve the reader to pcscd through its vpcd driver: the memory",
        "                            card in the slot on PORT (default localhost:35963), the CPU",
        "                            card in the slot on PORT+1; runs until stopped",
        "",
        "options:",
        "  --port N                  the reader's port (default 1)",
        "  --baud N                  its speed (default 9600)",
        "  --key HEX                 the 6-byte key (default FFFFFFFFFFFF)",
        "  --key-type A|B            which key it is (default A)",
        "  --vpcd HOST:PORT          where vpcd listens (pcsc)",
        "  --trace                   print every APDU and its response (pcsc)",
        "  --help                    this text");

    private final PrintStream out;
    private final PrintStream err;

    Main(PrintStream out, PrintStream err) {
        this.out = out;
        this.err = err;
    }

    public static void main(String[] args) {
        System.exit(new Main(System.out, System.err).run(args));
    }

    static final class UsageError extends Exception {
        private static final long serialVersionUID = 1L;

        UsageError(String message) {
            super(message);
        }
    }

    int run(String[] args) {
        try {
            return execute(args);
        } catch (UsageError e) {
            err.println("javaTQ640: " + e.getMessage());
            err.println("Try: java -jar javaTQ640.jar --help");
            return USAGE;
        } catch (ReaderException e) {
            err.println("javaTQ640: " + e.getMessage());
            return FAILED;
        } catch (UnsatisfiedLinkError e) {
            err.println(e.getMessage());
            return FAILED;
        } catch (java.io.IOException e) {
            err.println("javaTQ640: " + e);
            return FAILED;
        }
    }

    int execute(String[] args) throws UsageError, java.io.IOException {
        int port = 1;
        int baud = 9600;
        byte[] key = MemoryCard.DEFAULT_KEY;
        KeyType keyType = KeyType.A;
        String vpcdHost = "localhost";
        int vpcdPort = VirtualReader.DEFAULT_PORT;
        boolean trace = false;
        List<String> words = new ArrayList<>();
        for (int i = 0; i < args.length; i++) {
            switch (args[i]) {
                case "--help":
                case "-h":
                    out.println(HELP);
                    return 0;
                case "--port":
                    port = number(value(args, ++i, "--port"), "--port");
                    break;
                case "--baud":
                    baud = number(value(args, ++i, "--baud"), "--baud");
                    break;
                case "--key":
                    key = hex(value(args, ++i, "--key"));
                    if (key.length != 6) {
                        throw new UsageError("a key has 6 bytes (12 hex digits)");
                    }
                    break;
                case "--vpcd": {
                    String where = value(args, ++i, "--vpcd");
                    int colon = where.lastIndexOf(':');
                    if (colon <= 0) {
                        throw new UsageError("--vpcd is HOST:PORT, not " + where);
                    }
                    vpcdHost = where.substring(0, colon);
                    vpcdPort = number(where.substring(colon + 1), "--vpcd's port");
                    if (vpcdPort < 1 || vpcdPort > 65534) {
                        throw new UsageError("--vpcd's port is 1 to 65534 (the second slot is on the next one)");
                    }
                    break;
                }
                case "--trace":
                    trace = true;
                    break;
                case "--key-type":
                    String type = value(args, ++i, "--key-type").toUpperCase();
                    if (!type.equals("A") && !type.equals("B")) {
                        throw new UsageError("--key-type is A or B");
                    }
                    keyType = KeyType.valueOf(type);
                    break;
                default:
                    if (args[i].startsWith("--")) {
                        throw new UsageError("unknown option " + args[i]);
                    }
                    words.add(args[i]);
            }
        }
        if (words.isEmpty()) {
            throw new UsageError("no command given");
        }
        String command = words.get(0);
        List<String> rest = words.subList(1, words.size());
        switch (command) {
            case "card":
                expect(rest, 0, 0, command);
                try (Reader reader = Reader.open(port, baud)) {
                    MemoryCard card = reader.findCard();
                    out.printf("UID %s  ATQA %04X  SAK %02X%n", card.uidHex(), card.atqa(), card.sak());
                }
                return 0;
            case "read": {
                expect(rest, 1, 1, command);
                int block = number(rest.get(0), "BLOCK");
                try (Reader reader = Reader.open(port, baud)) {
                    MemoryCard card = reader.findCard();
                    card.authenticate(keyType, MemoryCard.sectorOf(block), key);
                    out.printf("block %d: %s%n", block, spaced(card.readBlock(block)));
                }
                return 0;
            }
            case "dump":
                expect(rest, 1, 1, command);
                return dump(port, baud, rest.get(0), keyType, key);
            case "apdu":
                expect(rest, 1, Integer.MAX_VALUE, command);
                List<byte[]> apdus = new ArrayList<>();
                for (String word : rest) {
                    apdus.add(hex(word));
                }
                try (Reader reader = Reader.open(port, baud)) {
                    CpuCard cpu = reader.resetCpuCard();
                    out.println("ATR " + spaced(cpu.atr()));
                    for (byte[] apdu : apdus) {
                        byte[] reply = cpu.transmit(apdu);
                        out.println("> " + spaced(apdu));
                        out.println("< " + describeReply(reply));
                    }
                }
                return 0;
            case "clock":
                expect(rest, 0, 2, command);
                try (Reader reader = Reader.open(port, baud)) {
                    if (!rest.isEmpty()) {
                        if (!rest.get(0).equals("set") || rest.size() != 2) {
                            throw new UsageError("clock set YYYY-MM-DDTHH:MM:SS");
                        }
                        reader.setClock(dateTime(rest.get(1)));
                    }
                    out.printf("%s  (BCD %s)%n", reader.clock(), spaced(reader.clockBcd()));
                }
                return 0;
            case "beep":
                expect(rest, 0, 1, command);
                int tens = rest.isEmpty() ? 10 : number(rest.get(0), "TENS_OF_MS");
                try (Reader reader = Reader.open(port, baud)) {
                    reader.beep(tens);
                }
                return 0;
            case "pcsc":
                expect(rest, 0, 0, command);
                Reader opened;
                try {
                    opened = Reader.open(port, baud);
                } catch (ReaderException e) {
                    err.printf("javaTQ640 pcsc: cannot open the reader on port %d at %d baud: %s%n",
                        port, baud, e.getMessage());
                    return FAILED;
                }
                try (Reader reader = opened) {
                    out.printf("javaTQ640 pcsc: reader on port %d, serving vpcd at %s:%d (memory card) and %s:%d (CPU card)%n",
                        port, vpcdHost, vpcdPort, vpcdHost, vpcdPort + 1);
                    new VirtualReader(reader, vpcdHost, vpcdPort, out, trace).serve();
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
                return 0;
            default:
                throw new UsageError("unknown command " + command);
        }
    }

    /** Reads every sector it can into a raw 1024-byte dump; key A, which never reads back, is filled in. */
    int dump(int port, int baud, String file, KeyType keyType, byte[] key) throws java.io.IOException {
        byte[] image = new byte[1024];
        List<Integer> unread = new ArrayList<>();
        try (Reader reader = Reader.open(port, baud)) {
            MemoryCard card = reader.findCard();
            for (int sector = 0; sector < 16; sector++) {
                try {
                    card.authenticate(keyType, sector, key);
                    for (int i = 0; i < 4; i++) {
                        int block = sector * 4 + i;
                        System.arraycopy(card.readBlock(block), 0, image, block * 16, 16);
                    }
                    if (keyType == KeyType.A) {
                        System.arraycopy(key, 0, image, (sector * 4 + 3) * 16, 6);
                    }
                } catch (ReaderException e) {
                    unread.add(sector);
                    card = reader.findCard();  // a failed authentication leaves the card unselected
                }
            }
        }
        Files.write(Paths.get(file), image);
        if (!unread.isEmpty()) {
            err.println("javaTQ640: sectors " + unread + " could not be read with that key; they are zeros in " + file);
            return FAILED;
        }
        out.println("wrote 1024 bytes, 64 blocks, to " + file);
        return 0;
    }

    static String describeReply(byte[] reply) {
        if (reply.length < 2) {
            return spaced(reply);
        }
        byte[] data = Arrays.copyOf(reply, reply.length - 2);
        String sw = String.format("%02X%02X", reply[reply.length - 2] & 0xFF, reply[reply.length - 1] & 0xFF);
        return (data.length > 0 ? spaced(data) + "  " : "") + "SW " + sw;
    }

    static String spaced(byte[] bytes) {
        return Hex.format(bytes).replaceAll("(..)(?!$)", "$1 ");
    }

    static String value(String[] args, int index, String option) throws UsageError {
        if (index >= args.length) {
            throw new UsageError(option + " needs a value");
        }
        return args[index];
    }

    static int number(String text, String what) throws UsageError {
        try {
            return Integer.decode(text);
        } catch (NumberFormatException e) {
            throw new UsageError(what + " is a number, not " + text);
        }
    }

    static byte[] hex(String text) throws UsageError {
        try {
            return Hex.parse(text);
        } catch (IllegalArgumentException e) {
            throw new UsageError(e.getMessage());
        }
    }

    static LocalDateTime dateTime(String text) throws UsageError {
        try {
            return LocalDateTime.parse(text);
        } catch (java.time.format.DateTimeParseException e) {
            throw new UsageError("not a date and time (YYYY-MM-DDTHH:MM:SS): " + text);
        }
    }

    static void expect(List<String> rest, int least, int most, String command) throws UsageError {
        if (rest.size() < least || rest.size() > most) {
            throw new UsageError("wrong number of arguments for " + command);
        }
    }
}
