package qorv.tool;

import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;

/** The tool run in the test's own JVM, as a shell runs it: its exit status, its output and its errors. */
final class ToolRun {
    final int status;
    final String out;
    final String err;

    private ToolRun(int status, String out, String err) {
        this.status = status;
        this.out = out;
        this.err = err;
    }

    static ToolRun of(String... args) {
        ByteArrayOutputStream output = new ByteArrayOutputStream();
        ByteArrayOutputStream errors = new ByteArrayOutputStream();
        int status = new Main(new PrintStream(output, true), new PrintStream(errors, true)).run(args);
        return new ToolRun(status, new String(output.toByteArray(), StandardCharsets.UTF_8),
            new String(errors.toByteArray(), StandardCharsets.UTF_8));
    }
}
