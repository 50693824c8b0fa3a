package qorv.tool;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import qorv.pcsc.VirtualReader;
import qorv.reader.KeyType;
import qorv.reader.MemoryCard;

/** The command line, read: the options every command shares, then the command and its words. */
final class Options {
    static final int[] BAUDS = {9600, 19200, 38400, 57600, 115200};

    int port = 1;
    int baud = 9600;
    final List<byte[]> keys = new ArrayList<>();
    KeyType keyType = KeyType.A;
    boolean partial;
    boolean withTrailers;
    boolean allowFreeze;
    String html;
    boolean showKeys;
    String vpcdHost = "localhost";
    int vpcdPort = VirtualReader.DEFAULT_PORT;
    boolean trace;
    boolean version;
    /** --simulator=FILE: where the simulated memory card is kept; null without it. */
    Path simulatorCard;
    final List<String> words = new ArrayList<>();
    /** The files the command reads, each with the words that named it: none may be written. */
    final Map<Path, String> inputs = new LinkedHashMap<>();

    /** The keys to try: those given, or the key of a fresh card. */
    List<byte[]> keys() {
        return keys.isEmpty() ? Collections.singletonList(MemoryCard.DEFAULT_KEY.bytes()) : keys;
    }

    /** The command's name; a command line without one is refused. */
    String command() throws UsageError {
        if (words.isEmpty()) {
            throw new UsageError("no command given");
        }
        return words.get(0);
    }

    /** The command's own words, after its name. */
    List<String> arguments() {
        return words.subList(1, words.size());
    }

    static Options parse(String[] args) throws UsageError, FileError {
        Options options = new Options();
        for (int i = 0; i < args.length; i++) {
            switch (args[i]) {
                case "--port":
                    options.port = CommandLine.number(value(args, ++i, "--port"), "--port", 1, 255);
                    break;
                case "--baud": {
                    int baud = CommandLine.number(value(args, ++i, "--baud"), "--baud", 1, Integer.MAX_VALUE);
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
                    options.keys.add(CommandLine.key(value(args, ++i, "--key"), "--key"));
                    break;
                case "--keys": {
                    String keys = value(args, ++i, "--keys");
                    options.keys.addAll(InputFiles.keys(keys));
                    options.inputs.put(CommandLine.path(keys, "--keys"), "--keys " + keys);
                    break;
                }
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
                case "--allow-freeze":
                    options.allowFreeze = true;
                    break;
                case "--html":
                    options.html = value(args, ++i, "--html");
                    break;
                case "--show-keys":
                    options.showKeys = true;
                    break;
                case "--vpcd": {
                    String where = value(args, ++i, "--vpcd");
                    int colon = where.lastIndexOf(':');
                    if (colon <= 0) {
                        throw new UsageError("--vpcd is HOST:PORT, not " + where);
                    }
                    options.vpcdHost = where.substring(0, colon);
                    options.vpcdPort = CommandLine.number(where.substring(colon + 1), "--vpcd's port", 1, 65534);
                    break;
                }
                case "--trace":
                    options.trace = true;
                    break;
                case "--version":
                    options.version = true;
                    break;
                default:
                    if (args[i].startsWith("--simulator=")) {
                        String file = args[i].substring("--simulator=".length());
                        if (file.isEmpty()) {
                            throw new UsageError("--simulator= needs a FILE: --simulator=card.img");
                        }
                        System.setProperty("javatq640.reader", "simulator");
                        options.simulatorCard = CommandLine.path(file, "--simulator's FILE");
                        // The card is read from it and written back: no command may write over it.
                        options.inputs.put(options.simulatorCard, "--simulator's FILE");
                        break;
                    }
                    if (args[i].startsWith("--")) {
                        throw new UsageError("unknown option " + args[i]);
                    }
                    options.words.add(args[i]);
            }
        }
        return options;
    }

    private static String value(String[] args, int index, String option) throws UsageError {
        if (index >= args.length) {
            throw new UsageError(option + " needs a value");
        }
        return args[index];
    }
}
