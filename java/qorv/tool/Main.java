package qorv.tool;

import java.io.IOException;
import java.io.InputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.BasicFileAttributes;
import java.time.LocalDateTime;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import qorv.internal.AtomicFile;
import qorv.LoadedLibraries;
import qorv.Version;
import qorv.pcsc.VirtualReader;
import qorv.reader.CpuCard;
import qorv.reader.Hex;
import qorv.reader.KeyType;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;
import qorv.reader.ReaderException;

/**
 * Checks a reader from the shell: {@code java -jar javaTQ640.jar [OPTIONS] COMMAND}. Exit
 * status 0 on success, 1 when the reader reports a failure (or a dump or restore is
 * incomplete), 2 for a command line it does not understand; never a stack trace.
 */
public final class Main {
    static final int FAILED = 1;
    static final int USAGE = 2;

    static final String HELP = String.join("\n",
        "usage: java -jar javaTQ640.jar [OPTIONS] COMMAND [ARGS]",
        "",
        "commands:",
        "  card                      show the memory card's UID, ATQA and SAK",
        "  read BLOCK                read one block (0-63 on a 1K card, 0-255 on a 4K card)",
        "  dump FILE                 write the memory card to FILE as a raw image (1024 or 4096",
        "                            bytes), each sector's keys in its trailer; exit 1 and no",
        "                            file when something could not be read (see --partial)",
        "  restore FILE              write an image's data blocks back to the card (raw, or hex",
        "                            text; blocks with bytes not known, --, are skipped)",
        "  apdu HEX [HEX ...]        reset the CPU card, then send each APDU (4 to 512 bytes,",
        "                            one argument each) and print the reply as it came (after",
        "                            61xx, GET RESPONSE 00C00000xx is the next APDU)",
        "  clock                     read the reader's clock",
        "  clock set YYYY-MM-DDTHH:MM:SS   set it (years 2000 to 2099)",
        "  beep [TENS_OF_MS]         sound the beeper, 0 to 255 (default 10, 100 ms)",
        "  pcsc                      serve the reader to pcscd through its vpcd driver: the",
        "                            memory card in the slot on the vpcd port, the CPU card in",
        "                            the slot on the next port; runs until stopped",
        "",
        "options:",
        "  --port N                  the reader's port, 1 to 255 (default 1)",
        "  --baud N                  its speed: 9600 (default), 19200, 38400, 57600 or 115200",
        "  --simulator               use the simulated reader inside the jar",
        "  --key HEX                 a 6-byte key to try; may be given again (default FFFFFFFFFFFF)",
        "  --keys FILE               keys to try, one a line (12 hex digits; # comments)",
        "  --key-type A|B            which key read authenticates with (default A; dump and",
        "                            restore try both)",
        "  --partial                 dump: write the file even when something could not be read,",
        "                            as hex text with -- for each byte not read",
        "  --with-trailers           restore: write the sector trailers too (keys, access bits);",
        "                            a trailer with a byte not known, or whose access bytes are",
        "                            inconsistent, is refused",
        "  --vpcd HOST:PORT          pcsc: where vpcd listens (default localhost:35963)",
        "  --trace                   pcsc: print every APDU and its response",
        "  --version                 the version, and the bridge and reader library loaded",
        "  --help, help              this text",
        "",
        "Numbers are decimal, or hex after 0x. Exit status: 0 done, 1 the reader or card failed",
        "(or a dump or restore is incomplete), 2 a command line not understood or a file that",
        "cannot be used.");

    static final int[] BAUDS = {9600, 19200, 38400, 57600, 115200};

    private final PrintStream out;
    private final PrintStream err;

    Main(PrintStream out, PrintStream err) {
        this.out = out;
        this.err = err;
    }

    /**
     * Runs the tool and exits with its status.
     *
     * @param args the command line
     */
    public static void main(String[] args) {
        System.exit(new Main(System.out, System.err).run(args));
    }

    static final class UsageError extends Exception {
        private static final long serialVersionUID = 1L;

        UsageError(String message) {
            super(message);
        }
    }

    /** A file that cannot be read or written, said in one line about the user's own path. */
    static final class FileError extends Exception {
        private static final long serialVersionUID = 1L;
        final int status;

        FileError(String message, int status) {
            super(message);
            this.status = status;
        }

        static FileError reading(Object path, IOException e) {
            return new FileError("cannot read " + path + ": " + reason(e, "no such file"), USAGE);
        }

        static FileError writing(Object path, IOException e, int status) {
            return new FileError("cannot write " + path + ": " + reason(e, "no such folder"), status);
        }

        /** What went wrong in plain words, without the file's name (it may be a temporary one). */
        static String reason(IOException e, String missing) {
            if (e instanceof NoSuchFileException) {
                return missing;
            }
            if (e instanceof AccessDeniedException) {
                return "permission denied";
            }
            String reason = e instanceof FileSystemException ? ((FileSystemException) e).getReason() : e.getMessage();
            if (reason == null || reason.isEmpty()) {
                return "input/output error";
            }
            return Character.toLowerCase(reason.charAt(0)) + reason.substring(1);
        }
    }

    int run(String[] args) {
        try {
            return execute(args);
        } catch (UsageError e) {
            err.println("javaTQ640: " + e.getMessage());
            err.println("usage: java -jar javaTQ640.jar [OPTIONS] COMMAND [ARGS]; see --help");
            return USAGE;
        } catch (FileError e) {
            err.println("javaTQ640: " + e.getMessage());
            return e.status;
        } catch (ReaderException e) {
            err.println("javaTQ640: " + e.getMessage());
            return FAILED;
        } catch (UnsatisfiedLinkError e) {
            err.println(e.getMessage());
            return FAILED;
        } catch (IOException e) {
            err.println("javaTQ640: " + e);
            return FAILED;
        } catch (RuntimeException e) {
            // Every input is checked before use; this is a fault of ours, still said in a line.
            err.println("javaTQ640: " + e);
            return FAILED;
        } catch (OutOfMemoryError e) {
            err.println("javaTQ640: out of memory (" + e.getMessage() + "); give the JVM more with -Xmx");
            return FAILED;
        } catch (Error e) {
            err.println("javaTQ640: " + e);
            return FAILED;
        }
    }

    /** The command line, read. */
    static final class Options {
        int port = 1;
        int baud = 9600;
        final List<byte[]> keys = new ArrayList<>();
        KeyType keyType = KeyType.A;
        boolean partial;
        boolean withTrailers;
        String vpcdHost = "localhost";
        int vpcdPort = VirtualReader.DEFAULT_PORT;
        boolean trace;
        final List<String> words = new ArrayList<>();

        List<byte[]> keys() {
            return keys.isEmpty() ? Collections.singletonList(MemoryCard.DEFAULT_KEY.bytes()) : keys;
        }
    }

    static Options parse(String[] args) throws UsageError, FileError {
        Options options = new Options();
        for (int i = 0; i < args.length; i++) {
            switch (args[i]) {
                case "--port":
                    options.port = number(value(args, ++i, "--port"), "--port", 1, 255);
                    break;
                case "--baud": {
                    int baud = number(value(args, ++i, "--baud"), "--baud", 1, Integer.MAX_VALUE);
                    if (Arrays.stream(BAUDS).noneMatch(b -> b == baud)) {
                        throw new UsageError("--baud is 9600, 19200, 38400, 57600 or 115200, not " + baud);
                    }
                    options.baud = baud;
                    break;
                }
                case "--simulator":
                    System.setProperty("javatq640.reader", "simulator");
                    break;
                case "--key":
                    options.keys.add(key(value(args, ++i, "--key"), "--key"));
                    break;
                case "--keys":
                    options.keys.addAll(keyFile(value(args, ++i, "--keys")));
                    break;
                case "--key-type": {
                    String type = value(args, ++i, "--key-type");
                    if (!type.equals("A") && !type.equals("B")) {
                        throw new UsageError("--key-type is A or B, not " + type);
                    }
                    options.keyType = KeyType.valueOf(type);
                    break;
                }
                case "--partial":
                    options.partial = true;
                    break;
                case "--with-trailers":
                    options.withTrailers = true;
                    break;
                case "--vpcd": {
                    String where = value(args, ++i, "--vpcd");
                    int colon = where.lastIndexOf(':');
                    if (colon <= 0) {
                        throw new UsageError("--vpcd is HOST:PORT, not " + where);
                    }
                    options.vpcdHost = where.substring(0, colon);
                    options.vpcdPort = number(where.substring(colon + 1), "--vpcd's port", 1, 65534);
                    break;
                }
                case "--trace":
                    options.trace = true;
                    break;
                case "--version":
                    break;
                default:
                    if (args[i].startsWith("--")) {
                        throw new UsageError("unknown option " + args[i]);
                    }
                    options.words.add(args[i]);
            }
        }
        return options;
    }

    int execute(String[] args) throws UsageError, FileError, IOException {
        if (Arrays.asList(args).contains("--help") || Arrays.asList(args).contains("-h")) {
            out.println(HELP);
            return 0;
        }
        Options options = parse(args);
        if (Arrays.asList(args).contains("--version")) {
            return version();
        }
        if (options.words.isEmpty()) {
            throw new UsageError("no command given");
        }
        String command = options.words.get(0);
        List<String> rest = options.words.subList(1, options.words.size());
        switch (command) {
            case "help":
                out.println(HELP);
                return 0;
            case "card":
                expect(rest, 0, 0, command);
                try (Reader reader = Reader.open(options.port, options.baud)) {
                    MemoryCard card = reader.findCard();
                    out.printf("UID %s  ATQA %04X  SAK %02X%n", card.uidHex(), card.atqa(), card.sak());
                }
                return 0;
            case "read": {
                expect(rest, 1, 1, command);
                // The card's size is known only once it is found: one range for every refusal.
                int block = number(rest.get(0), "BLOCK", 0, 255, BLOCK_RANGE);
                try (Reader reader = Reader.open(options.port, options.baud)) {
                    MemoryCard card = reader.findCard();
                    if (block >= card.blocks()) {
                        throw new UsageError("BLOCK is " + BLOCK_RANGE + ", not " + rest.get(0) + " (this card is "
                            + (card.blocks() == 256 ? "4K" : "1K") + ")");
                    }
                    authenticate(card, options.keyType, MemoryCard.sectorOf(block), options.keys());
                    out.printf("block %d: %s%n", block, spaced(card.readBlock(block)));
                }
                return 0;
            }
            case "dump":
                expect(rest, 1, 1, command);
                return dump(options, path(rest.get(0), "FILE"));
            case "restore":
                expect(rest, 1, 1, command);
                return restore(options, path(rest.get(0), "FILE"));
            case "apdu": {
                expect(rest, 1, Integer.MAX_VALUE, command);
                List<byte[]> apdus = new ArrayList<>();
                for (String word : rest) {
                    byte[] apdu = hex(word, "APDU");
                    if (apdu.length < 4 || apdu.length > 512) {
                        throw new UsageError("an APDU has 4 to 512 bytes, not " + apdu.length + ": " + word
                            + (rest.size() > 1 ? " (each argument is one APDU: join its hex, or quote it)" : ""));
                    }
                    apdus.add(apdu);
                }
                try (Reader reader = Reader.open(options.port, options.baud)) {
                    CpuCard cpu = reader.resetCpuCard();
                    out.println("ATR " + spaced(cpu.atr()));
                    for (byte[] apdu : apdus) {
                        byte[] reply = cpu.transmitRaw(apdu);
                        out.println("> " + spaced(apdu));
                        out.println("< " + describeReply(reply));
                    }
                }
                return 0;
            }
            case "clock": {
                expect(rest, 0, 2, command);
                LocalDateTime time = null;
                if (!rest.isEmpty()) {
                    if (!rest.get(0).equals("set") || rest.size() != 2) {
                        throw new UsageError("clock set YYYY-MM-DDTHH:MM:SS");
                    }
                    time = dateTime(rest.get(1));
                }
                try (Reader reader = Reader.open(options.port, options.baud)) {
                    if (time != null) {
                        reader.setClock(time);
                    }
                    out.printf("%s  (BCD %s)%n", reader.clock(), spaced(reader.clockBcd()));
                }
                return 0;
            }
            case "beep": {
                expect(rest, 0, 1, command);
                int tens = rest.isEmpty() ? 10 : number(rest.get(0), "TENS_OF_MS", 0, 255);
                try (Reader reader = Reader.open(options.port, options.baud)) {
                    reader.beep(tens);
                }
                out.printf("beeped %d ms on port %d%n", tens * 10, options.port);
                return 0;
            }
            case "pcsc":
                expect(rest, 0, 0, command);
                return pcsc(options);
            default:
                throw new UsageError("unknown command " + command);
        }
    }

    /**
     * The classes' version, then the bridge's and the reader library's when the bridge loads; when
     * it does not, why, and how to try the jar without a reader. Exit 0 either way: the version
     * was asked for and is known.
     */
    int version() {
        out.println("javaTQ640 " + Version.VERSION);
        String bridge;
        try {
            bridge = LoadedLibraries.bridge();
        } catch (LinkageError e) {  // no bridge, or a loader that failed to start (a bad property value)
            out.println("bridge: not loaded (see below)");
            Throwable cause = e instanceof ExceptionInInitializerError && e.getCause() != null ? e.getCause() : e;
            err.println(cause.getMessage() != null ? cause.getMessage() : cause.toString());
            return 0;
        }
        out.println("bridge: " + bridge + " (version " + LoadedLibraries.bridgeVersion() + ")");
        out.println("reader library: " + LoadedLibraries.reader());
        return 0;
    }

    int pcsc(Options options) {
        Reader opened;
        try {
            opened = Reader.open(options.port, options.baud);
        } catch (ReaderException e) {
            err.println("javaTQ640 pcsc: " + e.getMessage());
            return FAILED;
        }
        try (Reader reader = opened) {
            out.printf("javaTQ640 pcsc: reader on port %d, serving vpcd at %s:%d (memory card) and %s:%d (CPU card)%n",
                options.port, options.vpcdHost, options.vpcdPort, options.vpcdHost, options.vpcdPort + 1);
            new VirtualReader(reader, options.vpcdHost, options.vpcdPort, out, options.trace).serve();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
        return 0;
    }

    /** Authenticates with the first of {@code keys} that the card takes; the last refusal if none. */
    static void authenticate(MemoryCard card, KeyType type, int sector, List<byte[]> keys) {
        ReaderException refused = null;
        for (byte[] key : keys) {
            try {
                card.authenticate(type, sector, key);
                return;
            } catch (ReaderException e) {
                refused = e;
            }
        }
        throw refused;
    }

    boolean onTerminal() {
        return System.console() != null && out == System.out;
    }

    int dump(Options options, Path file) throws FileError {
        try {
            AtomicFile.checkWritable(file);  // before the card is read, which may take long
        } catch (IOException e) {
            throw FileError.writing(file, e, USAGE);
        }
        CardImages.Dump dump;
        try (Reader reader = Reader.open(options.port, options.baud)) {
            MemoryCard card = reader.findCard();
            dump = new CardImages(card, options.keys(), err, onTerminal()).dump();
        }
        for (String line : dump.missing) {
            err.println("javaTQ640: " + line);
        }
        if (!dump.missing.isEmpty() && !options.partial) {
            err.println("javaTQ640: the dump is partial; nothing was written to " + file
                + " (--partial writes it all the same)");
            return FAILED;
        }
        try {
            CardImages.save(file, dump);
        } catch (IOException e) {
            throw FileError.writing(file, e, FAILED);
        }
        int blocks = dump.image.blocks();
        if (dump.image.complete()) {
            out.printf("wrote %d bytes, %d blocks, to %s%n", dump.image.bytes.length, blocks, file);
            return 0;
        }
        out.printf("wrote %d blocks to %s as hex text (partial: -- for each byte that could not be read)%n",
            blocks, file);
        return FAILED;
    }

    int restore(Options options, Path file) throws UsageError, FileError {
        CardImages.Image image;
        try {
            image = CardImages.parse(readBounded(file, "FILE " + file));
        } catch (CardImages.NotAnImage e) {
            throw new FileError("FILE " + file + " " + e.getMessage(), USAGE);
        }
        try (Reader reader = Reader.open(options.port, options.baud)) {
            MemoryCard card = reader.findCard();
            int size = card.blocks() * CardImages.BLOCK;
            if (image.bytes.length != size) {
                throw new UsageError("FILE holds " + image.blocks() + " blocks; this card has " + card.blocks());
            }
            if (options.withTrailers) {
                List<Integer> unknown = CardImages.unknownTrailers(image, card.sectors());
                if (!unknown.isEmpty()) {
                    throw new UsageError("FILE: the trailers of sectors " + unknown + " hold bytes not known (--),"
                        + " which would be written as keys or access bits; nothing was written");
                }
                List<Integer> broken = CardImages.brokenTrailers(image.bytes, card.sectors());
                if (!broken.isEmpty()) {
                    throw new UsageError("FILE: the trailers of sectors " + broken + " have inconsistent access"
                        + " bytes, which would lock those sectors for good; nothing was written");
                }
            }
            List<String> missing = new CardImages(card, options.keys(), err, onTerminal())
                .restore(image, options.withTrailers);
            for (String line : missing) {
                err.println("javaTQ640: " + line);
            }
            out.printf("restored %s to the card%s%n", file, missing.isEmpty() ? "" : ", partly");
            return missing.isEmpty() ? 0 : FAILED;
        }
    }

    /**
     * A file the tool reads, whole, refused when it holds more than any file it reads should:
     * its size is checked before it is read, and a file whose size is not known in advance (a
     * device, a pipe) is read no further than that.
     */
    static byte[] readBounded(Path path, String what) throws FileError {
        try {
            if (Files.isDirectory(path)) {
                throw new FileError("cannot read " + path + ": it is a folder", USAGE);
            }
            BasicFileAttributes attributes = Files.readAttributes(path, BasicFileAttributes.class);
            if (attributes.isRegularFile() && attributes.size() > CardImages.MOST_BYTES) {
                throw new FileError(what + " holds " + attributes.size() + " bytes, more than the tool reads ("
                    + CardImages.MOST_BYTES + ")", USAGE);
            }
            try (InputStream in = Files.newInputStream(path)) {
                byte[] content = new byte[CardImages.MOST_BYTES + 1];
                int length = 0;
                for (int n; length < content.length && (n = in.read(content, length, content.length - length)) > 0; ) {
                    length += n;
                }
                if (length > CardImages.MOST_BYTES) {
                    throw new FileError(what + " holds more than " + CardImages.MOST_BYTES
                        + " bytes, more than the tool reads", USAGE);
                }
                return Arrays.copyOf(content, length);
            }
        } catch (IOException e) {
            throw FileError.reading(path, e);
        }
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

    static Path path(String text, String what) throws UsageError {
        try {
            return Paths.get(text);
        } catch (InvalidPathException e) {
            throw new UsageError(what + " is a file name, not " + text);
        }
    }

    static String value(String[] args, int index, String option) throws UsageError {
        if (index >= args.length) {
            throw new UsageError(option + " needs a value");
        }
        return args[index];
    }

    static final String BLOCK_RANGE = "0 to 63 on a 1K card, 0 to 255 on a 4K card";

    /** A number, decimal or hex after 0x, from {@code lowest} to {@code highest}. */
    static int number(String text, String what, int lowest, int highest) throws UsageError {
        return number(text, what, lowest, highest, lowest + " to " + highest);
    }

    /** A number, decimal or hex after 0x, from {@code lowest} to {@code highest}, said as {@code range}. */
    static int number(String text, String what, int lowest, int highest, String range) throws UsageError {
        long value;
        boolean hex = text.startsWith("0x") || text.startsWith("0X");
        String digits = hex ? text.substring(2) : text.startsWith("-") ? text.substring(1) : text;
        if (!digits.matches(hex ? "[0-9A-Fa-f]+" : "[0-9]+")) {
            throw new UsageError(what + " is a number (decimal, or hex after 0x), not " + text);
        }
        String significant = digits.replaceFirst("^0+(?=.)", "");
        if (significant.length() > 15) {
            value = text.startsWith("-") ? Long.MIN_VALUE : Long.MAX_VALUE;  // far out of any range
        } else {
            value = Long.parseLong(significant, hex ? 16 : 10) * (text.startsWith("-") ? -1 : 1);
        }
        if (value < lowest || value > highest) {
            throw new UsageError(what + " is " + range + ", not " + text);
        }
        return (int) value;
    }

    static byte[] hex(String text, String what) throws UsageError {
        try {
            return Hex.parse(text);
        } catch (IllegalArgumentException e) {
            String digits = text.replaceAll("[\\s:]", "");  // as Hex.parse leaves them out
            if (digits.matches("[0-9A-Fa-f]*")) {
                throw new UsageError(what + " has an odd number of hex digits, " + digits.length() + ": " + text
                    + " (two digits a byte)");
            }
            throw new UsageError(what + " is hex digits, not " + text);
        }
    }

    static byte[] key(String text, String what) throws UsageError {
        byte[] key = hex(text, what);
        if (key.length != 6) {
            throw new UsageError(what + " is a 6-byte key (12 hex digits), not " + text);
        }
        return key;
    }

    /** Keys one a line, as dump tools take them: 12 hex digits; blank lines and # comments. */
    static List<byte[]> keyFile(String path) throws UsageError, FileError {
        byte[] content = readBounded(path(path, "--keys"), "--keys " + path);
        for (byte b : content) {
            boolean control = b >= 0 && b < 0x20 && b != '\n' && b != '\r' && b != '\t' || b == 0x7F;
            if (control) {
                throw new FileError("--keys " + path + " is not text: keys are 12 hex digits a line", USAGE);
            }
        }
        String[] lines = new String(content, StandardCharsets.UTF_8).split("\n", -1);
        List<byte[]> keys = new ArrayList<>();
        for (int i = 0; i < lines.length; i++) {
            String line = lines[i].replaceAll("#.*", "").trim();
            if (!line.isEmpty()) {
                keys.add(key(line, "--keys " + path + " line " + (i + 1)));
            }
        }
        if (keys.isEmpty()) {
            throw new UsageError("--keys: " + path + " holds no key");
        }
        return keys;
    }

    static LocalDateTime dateTime(String text) throws UsageError {
        LocalDateTime time;
        try {
            time = LocalDateTime.parse(text);
        } catch (java.time.format.DateTimeParseException e) {
            throw new UsageError("the date is YYYY-MM-DDTHH:MM:SS, a real one, not " + text);
        }
        if (time.getYear() < 2000 || time.getYear() > 2099) {
            throw new UsageError("the clock holds years 2000 to 2099, not " + time.getYear());
        }
        return time;
    }

    static void expect(List<String> rest, int least, int most, String command) throws UsageError {
        if (rest.size() < least || rest.size() > most) {
            throw new UsageError("wrong number of arguments for " + command);
        }
    }
}
