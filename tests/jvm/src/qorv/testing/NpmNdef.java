package qorv.testing;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * npm's ndef package, through tests/ndef/npm-ndef.js in a node process (-Dtest.npm: the folder it
 * was installed in; -Dtest.source: the source tree): commands in, one answer a line out, and what
 * the package printed itself (its warnings) apart.
 */
public final class NpmNdef {
    /** What the package answered, one line a command, and what it printed besides. */
    public static final class Answers {
        public final List<String> lines;
        public final String printed;

        Answers(List<String> lines, String printed) {
            this.lines = lines;
            this.printed = printed;
        }
    }

    private NpmNdef() {
    }

    public static Answers run(String... commands) throws Exception {
        Path script = Paths.get(System.getProperty("test.source"), "tests", "ndef", "npm-ndef.js");
        Path printed = Files.createTempFile("npm-ndef", ".err");
        try {
            ProcessBuilder builder = new ProcessBuilder("node", script.toString(), System.getProperty("test.npm"))
                .redirectError(printed.toFile()).redirectInput(ProcessBuilder.Redirect.PIPE);
            Process node = builder.start();
            node.getOutputStream().write((String.join("\n", commands) + "\n").getBytes(StandardCharsets.UTF_8));
            node.getOutputStream().close();
            byte[] output = readAll(node);
            if (!node.waitFor(60, TimeUnit.SECONDS)) {
                node.destroyForcibly();
                throw new IllegalStateException("node did not finish");
            }
            List<String> lines = new ArrayList<>(Arrays.asList(new String(output, StandardCharsets.UTF_8).split("\n")));
            String errors = new String(Files.readAllBytes(printed), StandardCharsets.UTF_8);
            if (node.exitValue() != 0 || lines.size() != commands.length) {
                throw new IllegalStateException("node ended with " + node.exitValue() + " after " + lines + ": " + errors);
            }
            return new Answers(lines, errors);
        } finally {
            Files.deleteIfExists(printed);
        }
    }

    private static byte[] readAll(Process node) throws Exception {
        java.io.ByteArrayOutputStream out = new java.io.ByteArrayOutputStream();
        byte[] chunk = new byte[4096];
        for (int n; (n = node.getInputStream().read(chunk)) > 0; ) {
            out.write(chunk, 0, n);
        }
        return out.toByteArray();
    }

    /** Text as the script takes fields: UTF-8 in hex. */
    public static String field(String text) {
        return HexBytes.text(text.getBytes(StandardCharsets.UTF_8));
    }
}
