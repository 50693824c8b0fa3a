package qorv.testing;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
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
        return run(builder, 300);
    }

    /**
     * Starts {@code builder} with errors merged into the output and waits up to {@code seconds};
     * a program still running then is ended and the test fails (this only catches a hang).
     */
    public static Outcome run(ProcessBuilder builder, int seconds) throws Exception {
        Process process = builder.redirectErrorStream(true).start();
        ByteArrayOutputStream output = new ByteArrayOutputStream();
        Thread reading = new Thread(() -> {
            try (InputStream in = process.getInputStream()) {
                byte[] chunk = new byte[4096];
                for (int n; (n = in.read(chunk)) > 0; ) {
                    output.write(chunk, 0, n);
                }
            } catch (IOException e) {
                // the program was ended: what it said so far is kept
            }
        });
        reading.setDaemon(true);
        reading.start();
        if (!process.waitFor(seconds, TimeUnit.SECONDS)) {
            process.destroyForcibly().waitFor();
            throw new IllegalStateException("still running after " + seconds + " s: " + builder.command());
        }
        reading.join(TimeUnit.SECONDS.toMillis(seconds));
        return new Outcome(process.exitValue(), new String(output.toByteArray(), StandardCharsets.UTF_8));
    }
}
