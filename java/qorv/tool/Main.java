package qorv.tool;

import java.io.IOException;
import java.io.PrintStream;
import java.util.Arrays;
import java.util.List;
import qorv.reader.ReaderException;

/**
 * Checks a reader from the shell: {@code java -jar javaTQ640.jar [OPTIONS] COMMAND}. Exit
 * status 0 on success, 1 when the reader reports a failure (or a dump, restore or inspect is
 * incomplete, or diff finds the images differ), 2 for a command line it does not understand;
 * never a stack trace. Each command
 * lives in a file of its own ({@code DumpCommand}, ...); this class reads the options and picks
 * the command.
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
        "  ndef read [FILE]          print the card's NDEF message, a line a record (FILE: its",
        "                            bytes there too)",
        "  ndef write uri URI        write a URI as the card's NDEF message (text TEXT [LANGUAGE]:",
        "                            a text, language en unless given; file FILE: the message",
        "                            in FILE, as bytes); the card must be formatted for NDEF",
        "  ndef format KEY_B         lay out a card in transport state for NDEF, as phones read",
        "                            it, every sector's key B made KEY_B (12 hex digits: keep",
        "                            it); --key/--keys: the card's keys, if it has others",
        "  inspect [FILE]            the memory card (or an image FILE) seen whole: block 0",
        "                            decoded, each sector's keys and access conditions in",
        "                            words, value blocks, data as hex and text",
        "  diff A B                  what changed between two images (raw or hex text), by",
        "                            sector and byte, trailers decoded; exit 0 the same, 1 not",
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
        "  --simulator               use the simulated reader in the jar (a fresh card each run)",
        "  --simulator=FILE          the same, its memory card kept in FILE (raw or hex text):",
        "                            read from it (a fresh 1K card when FILE does not exist) and",
        "                            written back whole when the command succeeds (pcsc, which",
        "                            runs until stopped, writes nothing back); --port 1 to 16",
        "  --key HEX                 a 6-byte key to try; may be given again (default FFFFFFFFFFFF)",
        "  --keys FILE               keys to try, one a line (12 hex digits; # comments)",
        "  --key-type A|B            which key read authenticates with (default A; dump and",
        "                            restore try both)",
        "  --partial                 dump: write the file even when something could not be read,",
        "                            as hex text with -- for each byte not read",
        "  --with-trailers           restore: write the sector trailers too (keys, access bits);",
        "                            a trailer with a byte not known, or whose access bytes are",
        "                            inconsistent, is refused; so is one that lets no key",
        "                            write its access bits again, but with --allow-freeze",
        "  --allow-freeze            restore: write trailers that freeze their sector's",
        "                            access bits all the same",
        "  --html PAGE               inspect: write the card's memory map as an HTML page",
        "  --show-keys               inspect --html: show the keys on the page (hidden",
        "                            otherwise)",
        "  --vpcd HOST:PORT          pcsc: where vpcd listens (default localhost:35963); on this",
        "                            machine it is served only if root or you listen there",
        "  --trace                   pcsc: print every APDU and its response",
        "  --version                 the version, and the bridge and reader library loaded",
        "  --help, help              this text",
        "",
        "Numbers are decimal, or hex after 0x. Exit status: 0 done, 1 the reader or card failed",
        "(or a dump, restore or inspect of the card is incomplete; diff: the images differ), 2 a",
        "command line not understood or a file that cannot be used.");

    private final Tool tool;

    Main(PrintStream out, PrintStream err) {
        this.tool = new Tool(out, err);
    }

    /**
     * Runs the tool and exits with its status.
     *
     * @param args the command line
     */
    public static void main(String[] args) {
        System.exit(new Main(System.out, System.err).run(args));
    }

    int run(String[] args) {
        PrintStream err = tool.err;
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

    private int execute(String[] args) throws UsageError, FileError, IOException {
        List<String> words = Arrays.asList(args);
        if (words.contains("--help") || words.contains("-h")) {
            tool.out.println(HELP);
            return 0;
        }
        Options options = Options.parse(args);
        if (options.version) {
            return new VersionCommand().run(tool, options, options.words);
        }
        Command command = command(options.command());
        if (options.simulatorCard == null) {
            return command.run(tool, options, options.arguments());
        }
        try (SimulatedCardFile card = SimulatedCardFile.open(options.simulatorCard, options.port)) {
            int status = command.run(tool, options, options.arguments());
            if (status == 0) {
                card.save();
            }
            return status;
        }
    }

    private static Command command(String name) throws UsageError {
        switch (name) {
            case "help":
                return (tool, options, arguments) -> {
                    tool.out.println(HELP);
                    return 0;
                };
            case "card":
                return new CardCommand();
            case "read":
                return new ReadCommand();
            case "dump":
                return new DumpCommand();
            case "restore":
                return new RestoreCommand();
            case "ndef":
                return new NdefCommand();
            case "inspect":
                return new InspectCommand();
            case "diff":
                return new DiffCommand();
            case "apdu":
                return new ApduCommand();
            case "clock":
                return new ClockCommand();
            case "beep":
                return new BeepCommand();
            case "pcsc":
                return new PcscCommand();
            default:
                throw new UsageError("unknown command " + name);
        }
    }
}
