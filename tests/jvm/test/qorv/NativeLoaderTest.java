package qorv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.zip.ZipFile;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** The loader's decisions and its error messages, with the loading itself scripted. */
class NativeLoaderTest {
    static final Path BUILD = Paths.get(System.getProperty("test.build"));

    @TempDir
    Path temp;

    @Test
    void platformsAreNamedAsTheJarShipsThem() {
        assertEquals("linux-x86_64", NativeLoader.platform("Linux", "amd64"));
        assertEquals("windows-x86", NativeLoader.platform("Windows 10", "x86"));
        assertEquals("windows-x86", NativeLoader.platform("Windows XP", "i686"));
        assertEquals("windows-x86_64", NativeLoader.platform("Windows 11", "amd64"));
        assertNull(NativeLoader.platform("Linux", "aarch64"));
        assertNull(NativeLoader.platform("Mac OS X", "x86_64"));
        assertEquals("linux-x86", NativeLoader.platform("Linux", "i386"));
        assertEquals("linux-x86", NativeLoader.platform("Linux", "x86"));
    }

    Path fromJar(String resource) throws Exception {
        Path file = temp.resolve(resource.replace('/', '_'));
        try (ZipFile jar = new ZipFile(BUILD.resolve("lib/javaTQ640.jar").toFile());
             InputStream in = jar.getInputStream(jar.getEntry(resource))) {
            Files.copy(in, file, StandardCopyOption.REPLACE_EXISTING);
        }
        return file;
    }

    @Test
    void wordSizesAreReadFromTheLibrariesThemselves() throws Exception {
        assertEquals(64, NativeLoader.wordSize(BUILD.resolve("lib/libjavaTQ640.so")));
        assertEquals(32, NativeLoader.wordSize(fromJar("qorv/native/linux-x86/libjavaTQ640.so")));
        assertEquals(32, NativeLoader.wordSize(fromJar("qorv/native/windows-x86/javaTQ640.dll")));
        assertEquals(64, NativeLoader.wordSize(fromJar("qorv/native/windows-x86_64/javaTQ640.dll")));
        Path text = temp.resolve("not-a-library");
        Files.write(text, new byte[100]);
        assertEquals(0, NativeLoader.wordSize(text));
    }

    /** The version is set once, in VERSION, and every file the build makes carries it. */
    @Test
    void everyBridgeAndTheJarCarryTheOneVersion() throws Exception {
        String version = new String(Files.readAllBytes(Paths.get(System.getProperty("test.source"), "VERSION")),
            java.nio.charset.StandardCharsets.US_ASCII).trim();
        assertEquals(version, Version.VERSION);
        assertEquals(version, NativeLoader.bridgeVersion(BUILD.resolve("lib/libjavaTQ640.so")));
        for (String platform : NativeLoader.SHIPPED) {
            Path bridge = fromJar("qorv/native/" + platform + "/" + NativeLoader.bridgeFileName(platform));
            assertEquals(version, NativeLoader.bridgeVersion(bridge), platform);
        }
        try (java.util.jar.JarFile jar = new java.util.jar.JarFile(BUILD.resolve("lib/javaTQ640.jar").toFile())) {
            java.util.jar.Attributes main = jar.getManifest().getMainAttributes();
            assertEquals(version, main.getValue("Implementation-Version"));
            assertEquals("qorv.javatq640", main.getValue("Automatic-Module-Name"));
            assertEquals("ALL-UNNAMED", main.getValue("Enable-Native-Access"));
        }
        Path none = temp.resolve("no-marker");
        Files.write(none, new byte[4096]);
        assertNull(NativeLoader.bridgeVersion(none));
    }

    NativeLoader.Run run(String os, String arch, String model) {
        return new NativeLoader.Run(os, arch, model, path -> { }, name -> { });
    }

    @Test
    void aBridgeOfTheOtherWordSizeIsNamedSo() throws Exception {
        Path bridge = temp.resolve("libjavaTQ640.so");
        Files.copy(BUILD.resolve("lib/libjavaTQ640.so"), bridge);
        byte[] bytes = Files.readAllBytes(bridge);
        bytes[4] = 1;  // ELFCLASS32
        Files.write(bridge, bytes);
        NativeLoader.Run run = run("Linux", "amd64", "64");
        run.attempts.add(new NativeLoader.Attempt(bridge.toString(), bridge, "wrong ELF class: ELFCLASS32"));
        String message = run.failure().getMessage();
        assertTrue(message.contains("os.name=Linux, os.arch=amd64, a 64-bit JVM"), message);
        assertTrue(message.contains("tried " + bridge), message);
        assertTrue(message.contains("built for the other word size (32-bit)"), message);

        NativeLoader.Run windows = run("Windows 10", "amd64", "64");
        Path dll = fromJar("qorv/native/windows-x86/javaTQ640.dll");
        windows.attempts.add(new NativeLoader.Attempt(dll.toString(), dll,
            "Can't load IA 32-bit .dll on a AMD 64-bit platform"));
        assertTrue(windows.failure().getMessage().contains("other word size (32-bit)"));
    }

    /**
     * A reader library named by the property that cannot be loaded is diagnosed as the user
     * would put it right: a near miss of "simulator" is pointed to it, a library of the other
     * system is named so, with the file this one needs, whatever its word size, and one found
     * whose own libraries are not has the folder to add named. On Linux the JVM itself tries
     * each file; on Windows the refusal is scripted, with the message Windows gives.
     */
    @Test
    void aReaderLibraryThatCannotLoadSaysWhatToGiveInstead() throws Exception {
        String dll32 = fromJar("qorv/native/windows-x86/QORV32.dll").toString();
        String dll64 = fromJar("qorv/native/windows-x86_64/QORV32.dll").toString();
        String elf = BUILD.resolve("lib/libqorv32.so").toString();
        Path readerFolder = Files.createDirectories(temp.resolve("reader"));
        String withCompanions = Files.copy(Paths.get(dll64), readerFolder.resolve("QORV32.dll")).toString();
        String simulator = "there is no such file; for the simulated reader in the jar, -Djavatq640.reader=simulator";
        String windowsOnLinux = "it is a Windows library, which Linux cannot load: Linux needs the reader library built"
            + " for it, libqorv32.so (64-bit, as this JVM is)";
        String[][] cases = {
            // os.name, the property's value, what the diagnosis is, what it must not say
            {"Linux", "simulater", simulator, null},
            {"Linux", "Simulator", simulator, null},
            {"Linux", "simulatr", simulator, null},
            {"Linux", "/opt/reader/simulater", "there is no such file", "simulated reader"},
            {"Linux", "stimulus", "there is no such file", "simulated reader"},
            {"Linux", dll32, windowsOnLinux, "word size"},
            {"Linux", dll64, windowsOnLinux, "word size"},
            {"Windows 10", elf, "it is a Linux library, which Windows cannot load: Windows needs the reader library"
                + " built for it, QORV32.dll (64-bit, as this JVM is)", "word size"},
            {"Windows 10", withCompanions, "the reader library was found, but a library it needs was not: Windows does"
                + " not look for those in its folder (" + readerFolder + "); put that folder on PATH (set PATH="
                + readerFolder + ";%PATH%) for this JVM", "was not found:"},
        };
        for (String[] c : cases) {
            String windowsSays = c[1].equals(withCompanions) ? "Can't find dependent libraries"
                : "%1 is not a valid Win32 application";
            NativeLoader.Loading loading = c[0].equals("Linux") ? System::load : path -> {
                throw new UnsatisfiedLinkError(path + ": " + windowsSays);
            };
            NativeLoader.Run run = new NativeLoader.Run(c[0], "amd64", "64", loading, name -> { });
            assertEquals(false, run.loadReader(c[1]), c[1]);
            String message = run.failure().getMessage();
            assertTrue(message.contains("tried javatq640.reader=" + c[1] + ": "), message);
            assertTrue(message.contains("\n    -> " + c[2]), c[1] + ": " + message);
            assertTrue(c[3] == null || !message.contains(c[3]), c[1] + ": " + message);
        }
    }

    @Test
    void aMissingReaderLibraryIsNamedSo() {
        NativeLoader.Run linux = run("Linux", "amd64", "64");
        linux.attempts.add(new NativeLoader.Attempt("/tmp/x/libjavaTQ640.so", null,
            "libqorv32.so: cannot open shared object file: No such file or directory"));
        assertTrue(linux.failure().getMessage().contains(
            "the reader library libqorv32.so was not found: name it with -Djavatq640.reader="));
        NativeLoader.Run windows = run("Windows 10", "x86", "32");
        windows.attempts.add(new NativeLoader.Attempt("C:\\t\\javaTQ640.dll", null,
            "C:\\t\\javaTQ640.dll: Can't find dependent libraries"));
        String message = windows.failure().getMessage();
        assertTrue(message.contains("QORV32.dll was not found") && message.contains("on PATH"), message);
    }

    @Test
    void aPlatformNotShippedIsNamedSo() {
        NativeLoader.Run run = run("Mac OS X", "aarch64", "64");
        String message = run.failure().getMessage();
        assertTrue(message.contains("os.name=Mac OS X, os.arch=aarch64"), message);
        assertTrue(message.contains("This platform is not shipped; the jar holds bridges for "
            + "linux-x86, linux-x86_64, windows-x86, windows-x86_64"), message);
    }
}
