package qorv.testing;

import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.TimeUnit;

/** Runs a program to its end, its output and errors together, for tests that start JVMs of their own. */
public final class Processes {
    private Processes() {
    }

    /** What a program left: its exit status and everything it printed. */
    public static final class Outcome {
        public final int exit;
        public final String output;

        Outcome(int exit, String output) {
            this.exit = exit;
            this.output = output;
        }
    }

    /** Starts {@code builder} with errors merged into the output and waits up to five minutes. */
    public static Outcome run(ProcessBuilder builder) throws Exception {
        Process process = builder.redirectErrorStream(true).start();
        ByteArrayOutputStream output = new ByteArrayOutputStream();
        try (InputStream in = process.getInputStream()) {
            byte[] chunk = new byte[4096];
            for (int n; (n = in.read(chunk)) > 0; ) {
                output.write(chunk, 0, n);
            }
        }
        if (!process.waitFor(300, TimeUnit.SECONDS)) {
            process.destroyForcibly();
            throw new IllegalStateException("still running after five minutes: " + builder.command());
        }
        return new Outcome(process.exitValue(), new String(output.toByteArray(), StandardCharsets.UTF_8));
    }
}
