package qorv.tool;

import java.io.IOException;
import java.util.List;

/** One command of the tool, in a file of its own; {@link Main} reads the options and picks it. */
interface Command {
    /**
     * Runs the command.
     *
     * @return the exit status: 0 done, 1 the reader or card failed, 2 a command line or file not usable
     */
    int run(Tool tool, Options options, List<String> arguments) throws UsageError, FileError, IOException;
}
