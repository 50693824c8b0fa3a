package qorv;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * Which native libraries serve {@link JavaTQ640} in this JVM, for reports such as the tool's
 * {@code --version}: when a native library misbehaves, the first question is which one it was.
 */
public final class LoadedLibraries {
    private LoadedLibraries() {
    }

    /**
     * The bridge's file, loading the bridge first if it is not loaded yet.
     *
     * @return the file's path, or a description where the JVM found it by itself
     * @throws UnsatisfiedLinkError if the bridge cannot be loaded
     */
    public static String bridge() {
        new JavaTQ640();  // the class loads the bridge when first used
        Path bridge = NativeLoader.loadedBridge;
        return bridge != null ? bridge.toString() : "javaTQ640 as the JVM found it on java.library.path";
    }

    /**
     * The version the bridge file carries.
     *
     * @return the version, or "unknown" when the bridge's file is not known or carries none
     */
    public static String bridgeVersion() {
        Path bridge = NativeLoader.loadedBridge;
        String version = bridge == null ? null : NativeLoader.bridgeVersion(bridge);
        return version != null ? version : "unknown";
    }

    /**
     * The reader library's file: the one loaded first by name, or on Linux the one the process
     * maps.
     *
     * @return the file's path, or a description of how the system finds it
     */
    public static String reader() {
        Path reader = NativeLoader.loadedReader;
        if (reader != null) {
            return reader.toString();
        }
        try {
            for (String line : Files.readAllLines(Paths.get("/proc/self/maps"), StandardCharsets.UTF_8)) {
                int path = line.indexOf('/');
                if (path >= 0 && line.endsWith("/libqorv32.so")) {
                    return line.substring(path);
                }
            }
        } catch (IOException | RuntimeException e) {
            // not Linux: the system found it by its own search
        }
        return NativeLoader.readerFileName(System.getProperty("os.name"))
            + " as the system's library search found it";
    }
}
