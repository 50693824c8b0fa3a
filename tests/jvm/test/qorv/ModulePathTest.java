package qorv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.DataInputStream;
import java.io.StringWriter;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.List;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import javax.tools.JavaCompiler;
import javax.tools.ToolProvider;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import qorv.testing.Processes;
import qorv.testing.Processes.Outcome;

/**
 * The jar as a module, on Java 11 and later: a program on the module path that requires it
 * reaches the API's packages and no others; on the class path, the classes are Java 8's.
 */
class ModulePathTest {
    static final Path JAR = Paths.get(System.getProperty("test.build")).resolve("lib/javaTQ640.jar");

    @TempDir
    Path temp;

    /** A module "app" whose Main has {@code body}; the compiler's messages, empty when it compiled. */
    String compile(String body) throws Exception {
        Path sources = temp.resolve("src/app");
        Files.createDirectories(sources.resolve("app"));
        Files.writeString(sources.resolve("module-info.java"), "module app { requires qorv.javatq640; }\n");
        Files.writeString(sources.resolve("app/Main.java"),
            "package app;\npublic class Main {\n    public static void main(String[] arguments) {\n        " + body
                + "\n    }\n}\n");
        JavaCompiler compiler = ToolProvider.getSystemJavaCompiler();
        StringWriter messages = new StringWriter();
        boolean compiled = compiler.getTask(messages, null, null, List.of("--module-path", JAR.toString(), "-d",
            temp.resolve("out").toString(), "--module-source-path", temp.resolve("src").toString(), "-m", "app"),
            null, null).call();
        return compiled ? "" : messages.toString();
    }

    @Test
    void aModuleRequiringTheJarUsesTheApiOnTheModulePath() throws Exception {
        assertEquals("", compile("try (qorv.reader.Reader reader = qorv.reader.Reader.open(1)) {"
            + " System.out.println(\"UID \" + reader.findCard().uidHex()); }"));
        List<String> command = new ArrayList<>(List.of(Paths.get(System.getProperty("java.home"), "bin", "java").toString(),
            "--enable-native-access=qorv.javatq640", "-Djavatq640.reader=simulator",
            "-Djavatq640.tmpdir=" + temp, "--module-path", JAR + java.io.File.pathSeparator + temp.resolve("out"),
            "-m", "app/app.Main"));
        Outcome outcome = Processes.run(new ProcessBuilder(command));
        assertEquals(0, outcome.exit, outcome.output);
        assertEquals("UID C25A197E", outcome.output.trim());
    }

    @Test
    void theLibrarysOwnPackagesAreNotVisible() throws Exception {
        for (String internal : new String[] {"qorv.pcsc.StorageCardCommands.atr(null);",
            "qorv.internal.AtomicFile.write(null, null);", "qorv.tool.Main.main(arguments);"}) {
            String messages = compile(internal);
            String pkg = internal.substring(0, internal.indexOf('.', 5));
            assertTrue(messages.contains("package " + pkg + " is not visible"), internal + ": " + messages);
        }
    }

    /** Java 8 reads every class at the jar's root; the provider's and the descriptor are Java 11's. */
    @Test
    void theClassesAreJava8sAndTheDescriptorIsForJava11Only() throws Exception {
        try (JarFile jar = new JarFile(JAR.toFile())) {
            assertEquals("true", jar.getManifest().getMainAttributes().getValue("Multi-Release"));
            assertFalse(jar.stream().anyMatch(entry -> entry.getName().equals("module-info.class")));
            int seen = 0;
            for (Enumeration<JarEntry> entries = jar.entries(); entries.hasMoreElements(); ) {
                JarEntry entry = entries.nextElement();
                if (!entry.getName().endsWith(".class")) {
                    continue;
                }
                boolean java11 = entry.getName().startsWith("qorv/smartcardio/")
                    || entry.getName().equals("META-INF/versions/11/module-info.class");
                try (DataInputStream in = new DataInputStream(jar.getInputStream(entry))) {
                    assertEquals(0xCAFEBABE, in.readInt(), entry.getName());
                    in.readUnsignedShort();
                    assertEquals(java11 ? 55 : 52, in.readUnsignedShort(), entry.getName());
                }
                seen++;
            }
            assertTrue(seen > 50, "classes read: " + seen);
            assertTrue(jar.getEntry("META-INF/versions/11/module-info.class") != null);
        }
    }
}
