package qorv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileTime;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import qorv.testing.Processes;
import qorv.testing.Processes.Outcome;

/** Loading from javaTQ640.jar in JVMs of their own, with no java.library.path. */
class JarLoadingTest {
    static final Path BUILD = Paths.get(System.getProperty("test.build"));
    static final Path JAR = BUILD.resolve("lib/javaTQ640.jar");
    static final String PROBE_CLASSES = System.getProperty("test.classes");

    @TempDir
    Path temp;

    static Outcome java(String classpath, String... arguments) throws Exception {
        return java(null, classpath, arguments);
    }

    static Outcome java(Path card, String classpath, String... arguments) throws Exception {
        return run(card, null, javaCommand(classpath, arguments));
    }

    static List<String> javaCommand(String classpath, String... arguments) {
        List<String> command = new ArrayList<>();
        command.add(Paths.get(System.getProperty("java.home"), "bin", "java").toString());
        command.add("-cp");
        command.add(classpath);
        command.addAll(Arrays.asList(arguments));
        return command;
    }

    static Outcome run(Path card, Path workingFolder, List<String> command) throws Exception {
        ProcessBuilder builder = new ProcessBuilder(command);
        if (workingFolder != null) {
            builder.directory(workingFolder.toFile());
        }
        builder.environment().remove("LD_LIBRARY_PATH");
        if (card != null) {
            builder.environment().put("QORV_SIM_CARD", card.toString());
        }
        return Processes.run(builder);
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

    /**
     * The test kit with the jar alone: its first use loads the jar's simulated reader and its
     * control library; with another reader library named, it says that one is not the simulated
     * reader, and what to do.
     */
    @Test
    void theTestKitLoadsTheJarsSimulatedReaderAndKnowsAnotherForWhatItIs() throws Exception {
        String classpath = JAR + java.io.File.pathSeparator + PROBE_CLASSES;
        Outcome kit = java(classpath, "qorv.testing.KitProbe");
        assertEquals("UID 04A1B2C3", kit.output.trim(), kit.output);
        Path scripted = BUILD.resolve("tests/scripted/libqorv32.so");
        Outcome other = java(classpath, "-Djavatq640.reader=" + scripted, "qorv.testing.KitProbe");
        assertTrue(other.output.startsWith("javaTQ640: cannot load the simulated reader's control library"
            + " (javaTQ640sim)"), other.output);
        assertTrue(other.output.contains("the reader library loaded, " + scripted + ", is not the simulated reader,"
            + " whose control surface tests drive: run them with -Djavatq640.reader=simulator"), other.output);
        // A program that opened a reader earlier in the JVM, with no reader library named and
        // none beside the jar, failed to load the library's classes for good: the kit's first use
        // says so, and what mends it.
        Path alone = Files.copy(JAR, temp.resolve("javaTQ640.jar"));
        String jarAlone = alone + java.io.File.pathSeparator + PROBE_CLASSES;
        Outcome late = java(jarAlone, "qorv.testing.KitProbe", "after-a-reader-opened");
        assertTrue(late.output.startsWith("javaTQ640: the test kit cannot drive the simulated reader: the library was"
            + " used earlier in this JVM (a reader opened, say), before the kit's first use, with no reader library"
            + " named"), late.output);
        assertTrue(late.output.contains("run the tests with -Djavatq640.reader=simulator"), late.output);
        Outcome named = java(jarAlone, "-Djavatq640.reader=simulator", "qorv.testing.KitProbe", "after-a-reader-opened");
        assertEquals("port 1 opened, handle 1\nUID 04A1B2C3", named.output.trim().replace("\r", ""), named.output);
    }

    @Test
    void theTmpdirPropertyChoosesWhereTheBridgeGoes() throws Exception {
        Outcome works = java(JAR.toString(), "-Djavatq640.tmpdir=" + temp, "qorv.examples.ReaderExample");
        assertEquals(0, works.exit, works.output);
        // Folders not there yet are made, the user's alone.
        Path missing = temp.resolve("missing/deeper");
        Outcome made = java(JAR.toString(), "-Djavatq640.tmpdir=" + missing, "qorv.examples.ReaderExample");
        assertEquals(0, made.exit, made.output);
        for (Path folder : new Path[] {missing, missing.getParent()}) {
            assertEquals("rwx------", java.nio.file.attribute.PosixFilePermissions.toString(
                Files.getPosixFilePermissions(folder)), folder.toString());
        }
        Path file = Files.write(temp.resolve("a-file"), new byte[0]);
        Outcome fails = java(JAR.toString(), "-Djavatq640.tmpdir=" + file.resolve("x"), "qorv.examples.ReaderExample");
        assertTrue(fails.exit != 0);
        assertTrue(fails.output.contains("tried extracting the bridge for linux-x86_64: " + file.resolve("x") + ": " + file
            + " is not a folder"), fails.output);
        assertFalse(fails.output.contains("java.nio.file."), "said in words, not with a class name: " + fails.output);
    }

    /**
     * A folder every user may write to, without the sticky bit: anyone could rename a folder of
     * ours there and put a library in its place before it loads, so nothing is extracted there,
     * and the error says why and what to do; with the sticky bit, as /tmp has, it serves.
     */
    @Test
    void aFolderEveryoneMayRenameInIsNotExtractedInto() throws Exception {
        Path shared = Files.createDirectory(temp.resolve("shared"));
        Files.setPosixFilePermissions(shared, java.nio.file.attribute.PosixFilePermissions.fromString("rwxrwxrwx"));
        Outcome refused = java(JAR.toString(), "-Djavatq640.tmpdir=" + shared, "qorv.examples.ReaderExample");
        assertTrue(refused.exit != 0);
        assertTrue(refused.output.contains("tried extracting the bridge for linux-x86_64: cannot extract into " + shared
            + ": it may be written by every user and has no sticky bit") && refused.output.contains(
            "name a folder of your own with -Djavatq640.tmpdir=/path/to/folder, or give " + shared + " the sticky bit"),
            refused.output);
        try (java.util.stream.Stream<Path> made = Files.list(shared)) {
            assertEquals(0, made.count(), "nothing made there");
        }
        assertEquals(0, new ProcessBuilder("chmod", "1777", shared.toString()).start().waitFor());
        Outcome works = java(JAR.toString(), "-Djavatq640.tmpdir=" + shared, "qorv.examples.ReaderExample");
        assertEquals(0, works.exit, works.output);
    }

    /**
     * The jar alone, as a newcomer first runs it: the error names the simulator, the way it names
     * works, and --version says the version with no bridge loaded, exiting 0.
     */
    @Test
    void withoutAReaderLibraryTheErrorSaysSoAndNamesTheSimulator() throws Exception {
        Path lonely = temp.resolve("javaTQ640.jar");
        Files.copy(JAR, lonely);
        Outcome outcome = java(lonely.toString(), "qorv.examples.ReaderExample");
        assertTrue(outcome.exit != 0);
        assertTrue(outcome.output.contains("os.name=Linux, os.arch=amd64, a 64-bit JVM"), outcome.output);
        assertTrue(outcome.output.contains("the reader library libqorv32.so was not found"), outcome.output);
        assertTrue(outcome.output.contains("to try without a reader, -Djavatq640.reader=simulator loads the simulated"
            + " reader in the jar (the tool: --simulator)"), outcome.output);

        Outcome card = java(lonely.toString(), "-jar", lonely.toString(), "card");
        assertEquals(1, card.exit, card.output);
        assertTrue(card.output.contains("(the tool: --simulator)") && !card.output.contains("\tat "), card.output);
        Outcome simulated = java(lonely.toString(), "-jar", lonely.toString(), "--simulator", "card");
        assertEquals("UID C25A197E  ATQA 0004  SAK 08", simulated.output.trim());
        Outcome example = java(lonely.toString(), "-Djavatq640.reader=simulator", "qorv.examples.ReaderExample");
        assertEquals(0, example.exit, example.output);
        assertTrue(example.output.contains("block 4: Hello from Java!"), example.output);

        Outcome version = java(lonely.toString(), "-jar", lonely.toString(), "--version");
        assertEquals(0, version.exit, version.output);
        String[] lines = version.output.split("\n");
        assertEquals("javaTQ640 " + Version.VERSION, lines[0]);
        assertEquals("bridge: not loaded (see below)", lines[1]);
        assertTrue(version.output.contains("the reader library libqorv32.so was not found"), version.output);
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

    @Test
    void everyClassLoaderGetsTheBridgeWithOrWithoutTheReaderProperty() throws Exception {
        String probe = "qorv.testing.ClassLoaderProbe";
        String both = "loader 1: qo_init 1\nloader 2: qo_init 2";
        Outcome fromJar = java(PROBE_CLASSES, probe, JAR.toString());
        assertEquals(both, fromJar.output.trim());
        Outcome withReader = java(PROBE_CLASSES, "-Djavatq640.reader=" + BUILD.resolve("lib/libqorv32.so"), probe,
            JAR.toString());
        assertEquals(both, withReader.output.trim());
        Outcome fromLibraryPath = java(PROBE_CLASSES, "-Djava.library.path=" + BUILD.resolve("lib"), probe,
            JAR.toString());
        assertEquals(both, fromLibraryPath.output.trim());
    }

    @Test
    void aRelativeReaderPathIsTakenFromTheWorkingFolder() throws Exception {
        Outcome relative = run(null, BUILD, javaCommand(JAR + java.io.File.pathSeparator + PROBE_CLASSES,
            "-Djavatq640.reader=tests/scripted/libqorv32.so", "qorv.testing.LoaderProbe"));
        assertEquals("qo_init 0", relative.output.trim(), "the scripted reader, found from " + BUILD);
    }

    @Test
    void theJarsOwnSimulatorIsUsedOnlyWhenAskedFor() throws Exception {
        Path lonely = temp.resolve("javaTQ640.jar");
        Files.copy(JAR, lonely);
        Outcome asked = java(lonely.toString(), "-Djavatq640.reader=simulator", "qorv.examples.ReaderExample");
        assertEquals(0, asked.exit, asked.output);
        Outcome tool = java(lonely.toString(), "-jar", lonely.toString(), "--simulator", "card");
        assertEquals("UID C25A197E  ATQA 0004  SAK 08", tool.output.trim());
        Outcome notAsked = java(lonely.toString(), "qorv.examples.ReaderExample");
        assertTrue(notAsked.exit != 0 && notAsked.output.contains("libqorv32.so was not found"),
            "never chosen silently: " + notAsked.output);
    }

    /**
     * The first JVM to write a kept copy sweeps the user's cache folder: the folders of JVMs
     * that died go, a live JVM's stays; in the shared folder around it nothing is touched.
     */
    @Test
    void foldersOfJvmsThatDiedAreRemovedAndLiveOnesKept() throws Exception {
        Path cache = ExtractionCache.root(temp);
        FileTime old = FileTime.fromMillis(System.currentTimeMillis() - 3_600_000);
        Path dead = Files.createDirectory(cache.resolve("javaTQ640-dead"));
        Files.write(dead.resolve(".lock"), new byte[0]);
        Files.write(dead.resolve("libjavaTQ640.so"), new byte[100]);
        Path older = Files.createDirectory(cache.resolve("javaTQ640-older"));  // no lock: an earlier release
        Files.write(older.resolve("libjavaTQ640.so"), new byte[100]);
        Path fresh = Files.createDirectory(cache.resolve("javaTQ640-fresh"));  // not locked yet, perhaps
        Path live = Files.createDirectory(cache.resolve("javaTQ640-live"));
        Path shared = Files.createDirectory(temp.resolve("javaTQ640-dead"));  // in shared ground: never judged
        Files.write(shared.resolve(".lock"), new byte[0]);
        for (Path folder : new Path[] {dead, older, live, shared}) {
            Files.setLastModifiedTime(folder, old);
        }
        try (FileChannel lock = FileChannel.open(live.resolve(".lock"), StandardOpenOption.CREATE, StandardOpenOption.WRITE);
             FileLock held = lock.lock()) {
            Files.setLastModifiedTime(live, old);
            Outcome outcome = java(JAR.toString(), "-Djavatq640.tmpdir=" + temp, "qorv.examples.ReaderExample");
            assertEquals(0, outcome.exit, outcome.output);
            assertTrue(held.isValid());
        }
        assertFalse(Files.exists(dead), "a folder whose JVM died");
        assertFalse(Files.exists(older), "an old folder without a lock");
        assertTrue(Files.exists(fresh), "a folder too young to judge");
        assertTrue(Files.exists(live), "a folder a live JVM holds");
        assertTrue(Files.exists(shared.resolve(".lock")), "the shared folder is none of the loader's business");
        try (java.util.stream.Stream<Path> left = Files.list(cache)) {
            assertEquals(3, left.count(), "fresh, live and the kept copies; nothing of the JVM's own");
        }
    }

    static Path cacheOf(Path base) {
        return base.resolve(ExtractionCache.PREFIX + ExtractionCache.asFileName(System.getProperty("user.name")));
    }

    static String sha256(byte[] bytes) throws Exception {
        StringBuilder hex = new StringBuilder();
        for (byte b : java.security.MessageDigest.getInstance("SHA-256").digest(bytes)) {
            hex.append(String.format("%02x", b & 0xFF));
        }
        return hex.toString();
    }

    static byte[] jarEntry(String name) throws Exception {
        try (java.util.zip.ZipFile jar = new java.util.zip.ZipFile(JAR.toFile());
             InputStream in = jar.getInputStream(jar.getEntry(name))) {
            ByteArrayOutputStream bytes = new ByteArrayOutputStream();
            byte[] chunk = new byte[8192];
            for (int n; (n = in.read(chunk)) > 0; ) {
                bytes.write(chunk, 0, n);
            }
            return bytes.toByteArray();
        }
    }

    @Test
    void extractedCopiesAreKeptByContentCheckedAndRewrittenWhole() throws Exception {
        byte[] bridge = jarEntry("qorv/native/linux-x86_64/libjavaTQ640.so");
        Path cached = cacheOf(temp).resolve(sha256(bridge)).resolve("libjavaTQ640.so");

        Outcome first = java(JAR.toString(), "-Djavatq640.tmpdir=" + temp, "qorv.examples.ReaderExample");
        assertEquals(0, first.exit, first.output);
        assertTrue(Arrays.equals(bridge, Files.readAllBytes(cached)), "named by the SHA-256 of what it holds");
        assertEquals("rwx------", java.nio.file.attribute.PosixFilePermissions.toString(
            Files.getPosixFilePermissions(cacheOf(temp))), "the cache is this user's alone");
        Object kept = Files.readAttributes(cached, java.nio.file.attribute.BasicFileAttributes.class).fileKey();

        Outcome second = java(JAR.toString(), "-Djavatq640.tmpdir=" + temp, "qorv.examples.ReaderExample");
        assertEquals(0, second.exit, second.output);
        assertEquals(kept, Files.readAttributes(cached, java.nio.file.attribute.BasicFileAttributes.class).fileKey(),
            "the second JVM loads the first one's copy");

        byte[] damaged = bridge.clone();
        damaged[damaged.length / 2] ^= 0x55;
        Files.write(cached, damaged);
        Outcome third = java(JAR.toString(), "-Djavatq640.tmpdir=" + temp, "qorv.examples.ReaderExample");
        assertEquals(0, third.exit, third.output);
        assertTrue(Arrays.equals(bridge, Files.readAllBytes(cached)), "a copy that differs is replaced");
        try (java.util.stream.Stream<Path> files = Files.list(cached.getParent())) {
            assertEquals(1, files.count(), "no temporary file is left beside it");
        }
    }

    @Test
    void aCacheFolderOthersMayWriteIsNotUsed() throws Exception {
        Path cache = Files.createDirectory(cacheOf(temp));
        Files.setPosixFilePermissions(cache, java.nio.file.attribute.PosixFilePermissions.fromString("rwxrwxrwx"));
        Outcome outcome = java(JAR.toString(), "-Djavatq640.tmpdir=" + temp, "qorv.examples.ReaderExample");
        assertEquals(0, outcome.exit, outcome.output);
        try (java.util.stream.Stream<Path> files = Files.list(cache)) {
            assertEquals(0, files.count(), "nothing is put where another user could change it");
        }
        try (java.util.stream.Stream<Path> left = Files.list(temp)) {
            assertEquals(1, left.count(), "the private folder used instead went at exit");
        }
    }

    @Test
    void aTemporaryFolderMountedNoexecIsNamedWithTheProperty() throws Exception {
        Assumptions.assumeTrue("root".equals(System.getProperty("user.name")), "mounting needs root");
        Path mount = Files.createDirectory(temp.resolve("noexec"));
        List<String> java = javaCommand(JAR.toString(), "-Djava.io.tmpdir=" + mount, "qorv.examples.ReaderExample");
        List<String> command = new ArrayList<>(Arrays.asList("unshare", "--mount", "sh", "-c",
            "mount -t tmpfs -o noexec tmpfs \"$0\" && exec \"$@\"", mount.toString()));
        command.addAll(java);
        Outcome outcome = run(null, null, command);
        assertTrue(outcome.exit != 0, outcome.output);
        assertTrue(outcome.output.contains("does not let programs run from it (mounted noexec?)")
            && outcome.output.contains("-Djavatq640.tmpdir="), outcome.output);
    }

    @Test
    void versionNamesTheVersionAndTheFilesLoaded() throws Exception {
        Outcome outcome = java(JAR.toString(), "-jar", JAR.toString(), "--version");
        assertEquals(0, outcome.exit, outcome.output);
        String[] lines = outcome.output.trim().split("\n");
        assertEquals("javaTQ640 " + Version.VERSION, lines[0]);
        assertTrue(lines[1].matches("bridge: .*/javaTQ640\\.cache-[^/]*/[0-9a-f]{64}/libjavaTQ640\\.so \\(version " + Version.VERSION.replace(".", "\\.") + "\\)"),
            lines[1]);
        assertEquals("reader library: " + BUILD.resolve("lib/libqorv32.so"), lines[2]);
    }

    /** A bridge from another build is refused before it is loaded, both versions and both paths named. */
    @Test
    void aBridgeOfAnotherVersionIsRefusedUnlessAllowed() throws Exception {
        Path folder = Files.createDirectory(temp.resolve("other"));
        byte[] bridge = Files.readAllBytes(BUILD.resolve("lib/libjavaTQ640.so"));
        String marker = "JAVATQ640-BRIDGE-VERSION:" + Version.VERSION;
        String other = "JAVATQ640-BRIDGE-VERSION:" + "9".repeat(Version.VERSION.length());
        String text = new String(bridge, StandardCharsets.ISO_8859_1).replace(marker, other);
        Files.write(folder.resolve("libjavaTQ640.so"), text.getBytes(StandardCharsets.ISO_8859_1));
        Files.copy(BUILD.resolve("lib/libqorv32.so"), folder.resolve("libqorv32.so"));
        String classes = BUILD.resolve("classes") + java.io.File.pathSeparator + PROBE_CLASSES;
        Outcome refused = java(classes, "-Djava.library.path=" + folder, "qorv.testing.LoaderProbe");
        assertTrue(refused.exit != 0, refused.output);
        assertTrue(refused.output.contains("tried " + folder.resolve("libjavaTQ640.so") + ": it is version "
            + "9".repeat(Version.VERSION.length()) + ", and the classes in " + BUILD.resolve("classes")
            + " are version " + Version.VERSION), refused.output);
        Outcome allowed = java(classes, "-Djava.library.path=" + folder, "-Djavatq640.allowVersionMismatch=true",
            "qorv.testing.LoaderProbe");
        assertEquals("qo_init 1", allowed.output.trim());
    }
}
