package qorv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.zip.ZipFile;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import qorv.testing.Processes;

/** The loader in a 32-bit JVM on Linux: its platform, its word-size diagnosis, the jar's bridge. */
class Loader32Test {
    static final Path BRIDGE32 = Paths.get(System.getProperty("test.bridge32"));
    static final Path JAR = Paths.get(System.getProperty("test.jar"));
    static final Path READER32 = Paths.get(System.getProperty("test.reader32"));

    // Not JUnit's @TempDir: under qemu-i386 a 32-bit JVM may not list a folder on a 64-bit
    // file system whole (directory offsets beyond 32 bits), so files are removed by name.
    final List<Path> made = new ArrayList<>();

    @AfterEach
    void removeWhatWasMade() throws Exception {
        for (int i = made.size() - 1; i >= 0; i--) {
            Files.deleteIfExists(made.get(i));
        }
    }

    @Test
    void thisJvmIsA32BitJvmOnLinuxX86() {
        assertEquals("32", System.getProperty("sun.arch.data.model"));
        assertEquals("linux-x86", NativeLoader.platform(System.getProperty("os.name"), System.getProperty("os.arch")));
    }

    Path fromJar(String resource) throws Exception {
        Path file = Files.createTempFile("loader32-", resource.replace('/', '_'));
        made.add(file);
        Files.delete(file);
        try (ZipFile jar = new ZipFile(JAR.toFile()); InputStream in = jar.getInputStream(jar.getEntry(resource))) {
            Files.copy(in, file);
        }
        return file;
    }

    @Test
    void aBridgeOfTheOtherWordSizeIsNamedSoByThisJvm() throws Exception {
        assertEquals(32, NativeLoader.wordSize(BRIDGE32));
        assertEquals(32, NativeLoader.wordSize(fromJar("qorv/native/linux-x86/libjavaTQ640.so")));
        Path bridge64 = fromJar("qorv/native/linux-x86_64/libjavaTQ640.so");
        assertEquals(64, NativeLoader.wordSize(bridge64));
        UnsatisfiedLinkError refused = assertThrows(UnsatisfiedLinkError.class, () -> System.load(bridge64.toString()));
        NativeLoader.Run run = new NativeLoader.Run(System.getProperty("os.name"), System.getProperty("os.arch"),
            System.getProperty("sun.arch.data.model"), path -> { }, name -> { });
        run.attempts.add(new NativeLoader.Attempt(bridge64.toString(), bridge64, refused.getMessage()));
        String message = run.failure().getMessage();
        assertTrue(message.contains("a 32-bit JVM"), message);
        assertTrue(message.contains("built for the other word size (64-bit): this JVM is 32-bit"), message);
    }

    /** A JVM of its own, the jar alone on its class path: the loader extracts the linux-x86 bridge. */
    @Test
    void theJarsLinuxX86BridgeRunsTheExample() throws Exception {
        ProcessBuilder builder = new ProcessBuilder("qemu-i386", "-L", "/",
            Paths.get(System.getProperty("java.home"), "bin", "java").toString(), "-Xint", "-XX:+UseSerialGC",
            "-Djavatq640.reader=" + READER32,
            "-cp", JAR.toString(), "qorv.examples.ReaderExample");
        builder.environment().remove("LD_LIBRARY_PATH");
        Processes.Outcome outcome = Processes.run(builder);
        String text = outcome.output;
        assertEquals(0, outcome.exit, text);
        assertTrue(text.contains("card UID C25A197E, ATQA 0004, SAK 08"), text);
        assertTrue(text.contains("value in block 5: 125"), text);
    }
}
