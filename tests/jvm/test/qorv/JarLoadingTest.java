package qorv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Loading from javaTQ640.jar in JVMs of their own, with no java.library.path. */
class JarLoadingTest {
    static final Path BUILD = Paths.get(System.getProperty("test.build"));
    static final Path JAR = BUILD.resolve("lib/javaTQ640.jar");
    static final String PROBE_CLASSES = System.getProperty("test.classes");

    @TempDir
    Path temp;

    static final class Outcome {
        final int exit;
        final String output;

        Outcome(int exit, String output) {
            this.exit = exit;
            this.output = output;
        }
    }

    static Outcome java(String classpath, String... arguments) throws Exception {
        return java(null, classpath, arguments);
    }

    static Outcome java(Path card, String classpath, String... arguments) throws Exception {
        List<String> command = new ArrayList<>();
        command.add(Paths.get(System.getProperty("java.home"), "bin", "java").toString());
        command.add("-cp");
        command.add(classpath);
        command.addAll(Arrays.asList(arguments));
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
        builder.environment().remove("LD_LIBRARY_PATH");
        if (card != null) {
            builder.environment().put("QORV_SIM_CARD", card.toString());
        }
        Process process = builder.start();
        ByteArrayOutputStream output = new ByteArrayOutputStream();
        try (InputStream in = process.getInputStream()) {
            byte[] chunk = new byte[4096];
            for (int n; (n = in.read(chunk)) > 0; ) {
                output.write(chunk, 0, n);
            }
        }
        assertTrue(process.waitFor(60, TimeUnit.SECONDS));
        return new Outcome(process.exitValue(), new String(output.toByteArray(), StandardCharsets.UTF_8));
    }

    @Test
    void theJarAloneRunsTheExampleAgainstTheSimulatorBesideIt() throws Exception {
        Outcome outcome = java(JAR.toString(), "qorv.examples.ReaderExample");
        assertEquals(0, outcome.exit, outcome.output);
        assertTrue(outcome.output.contains("value in block 5: 125"), outcome.output);
    }

    @Test
    void theReaderPropertyPutsAnotherReaderLibraryFirst() throws Exception {
        String classpath = JAR + java.io.File.pathSeparator + PROBE_CLASSES;
        Outcome simulator = java(classpath, "qorv.testing.LoaderProbe");
        assertEquals("qo_init 1", simulator.output.trim(), "the simulator opens port 1 as handle 1");
        Outcome scripted = java(classpath,
            "-Djavatq640.reader=" + BUILD.resolve("tests/scripted/libqorv32.so"), "qorv.testing.LoaderProbe");
        assertEquals("qo_init 0", scripted.output.trim(), "the scripted reader answers 0");
    }

    @Test
    void theTmpdirPropertyChoosesWhereTheBridgeGoes() throws Exception {
        Outcome works = java(JAR.toString(), "-Djavatq640.tmpdir=" + temp, "qorv.examples.ReaderExample");
        assertEquals(0, works.exit, works.output);
        Outcome fails = java(JAR.toString(), "-Djavatq640.tmpdir=" + temp.resolve("missing"),
            "qorv.examples.ReaderExample");
        assertTrue(fails.exit != 0);
        assertTrue(fails.output.contains("tried extracting the bridge for linux-x86_64")
            && fails.output.contains(temp.resolve("missing").toString()), fails.output);
    }

    @Test
    void withoutAReaderLibraryTheErrorSaysSo() throws Exception {
        Path lonely = temp.resolve("javaTQ640.jar");
        Files.copy(JAR, lonely);
        Outcome outcome = java(lonely.toString(), "qorv.examples.ReaderExample");
        assertTrue(outcome.exit != 0);
        assertTrue(outcome.output.contains("os.name=Linux, os.arch=amd64, a 64-bit JVM"), outcome.output);
        assertTrue(outcome.output.contains("the reader library libqorv32.so was not found"), outcome.output);
    }

    @Test
    void theToolsDumpLoadsBackIntoTheSimulator() throws Exception {
        Path dump = temp.resolve("card.bin");
        Outcome dumped = java(JAR.toString(), "-jar", JAR.toString(), "dump", dump.toString());
        assertEquals(0, dumped.exit, dumped.output);
        byte[] image = Files.readAllBytes(dump);
        assertEquals(1024, image.length);
        for (int i = 0; i < 16; i++) {
            image[4 * 16 + i] = (byte) (0xA0 + i);  // block 4, changed in the file
        }
        Files.write(dump, image);
        Outcome read = java(dump, JAR.toString(), "-jar", JAR.toString(), "read", "4");
        assertEquals(0, read.exit, read.output);
        assertEquals("block 4: A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF", read.output.trim());
        Outcome card = java(dump, JAR.toString(), "-jar", JAR.toString(), "card");
        assertEquals("UID C25A197E  ATQA 0004  SAK 08", card.output.trim());
    }
}
