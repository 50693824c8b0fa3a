package qorv.tool;

import java.util.List;
import qorv.pcsc.VirtualReader;
import qorv.reader.Reader;
import qorv.reader.ReaderException;

/** {@code pcsc}: the reader served to pcscd through its vpcd driver, until stopped. */
final class PcscCommand implements Command {
    @Override
    public int run(Tool tool, Options options, List<String> arguments) throws UsageError {
        CommandLine.expect(arguments, 0, 0, "pcsc");
        Reader opened;
        try {
            opened = Reader.open(options.port, options.baud);
        } catch (ReaderException e) {
            tool.err.println("javaTQ640 pcsc: " + e.getMessage());
            return Main.FAILED;
        }
        try (Reader reader = opened) {
            tool.out.printf("javaTQ640 pcsc: reader on port %d, serving vpcd at %s:%d (memory card) and %s:%d (CPU card),"
                + " %s%n", options.port, options.vpcdHost, options.vpcdPort, options.vpcdHost, options.vpcdPort + 1,
                VirtualReader.trust(options.vpcdHost));
            new VirtualReader(reader, options.vpcdHost, options.vpcdPort, tool.out, options.trace).serve();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
        return 0;
    }
}
