package qorv.tool;

import java.io.PrintStream;
import qorv.reader.Hex;

/** Where a command speaks: its output, its messages, and whether a person watches them. */
final class Tool {
    final PrintStream out;
    final PrintStream err;

    Tool(PrintStream out, PrintStream err) {
        this.out = out;
        this.err = err;
    }

    /** Progress is worth showing only to a person at a terminal. */
    boolean onTerminal() {
        return System.console() != null && out == System.out;
    }

    /** Bytes as hex, a space between bytes. */
    static String spaced(byte[] bytes) {
        return Hex.format(bytes).replaceAll("(..)(?!$)", "$1 ");
    }
}
