package qorv.tool;

import java.util.List;
import qorv.LoadedLibraries;
import qorv.Version;

/**
 * {@code --version}: the classes' version, then the bridge's and the reader library's when the
 * bridge loads; when it does not, why, and how to try the jar without a reader. Exit 0 either
 * way: the version was asked for and is known.
 */
final class VersionCommand implements Command {
    @Override
    public int run(Tool tool, Options options, List<String> arguments) {
        tool.out.println("javaTQ640 " + Version.VERSION);
        String bridge;
        try {
            bridge = LoadedLibraries.bridge();
        } catch (LinkageError e) {  // no bridge, or a loader that failed to start (a bad property value)
            tool.out.println("bridge: not loaded (see below)");
            Throwable cause = e instanceof ExceptionInInitializerError && e.getCause() != null ? e.getCause() : e;
            tool.err.println(cause.getMessage() != null ? cause.getMessage() : cause.toString());
            return 0;
        }
        tool.out.println("bridge: " + bridge + " (version " + LoadedLibraries.bridgeVersion() + ")");
        tool.out.println("reader library: " + LoadedLibraries.reader());
        return 0;
    }
}
