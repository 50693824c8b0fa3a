package qorv.testing;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.FileTime;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;

/**
 * A JVM that sweeps the cache folder it holds folders in, as an application server does when it
 * deploys another application long after the first: loads qorv.JavaTQ640 from the jar named
 * first in three class loaders of their own (the second and third get private copies), and
 * makes its own folders look two hours old before the third one's load sweeps the cache. Prints
 * "held FOLDER" for each folder of its own, waits for a line on its input, then prints what
 * qo_init(port, 9600) answers through each class loader.
 */
public final class SelfSweepProbe {
    private SelfSweepProbe() {
    }

    public static void main(String[] args) throws Exception {
        URL jar = Paths.get(args[0]).toUri().toURL();
        Path cache = Paths.get(System.getProperty("javatq640.tmpdir"), "javaTQ640.cache-" + System.getProperty("user.name"));
        List<Path> before = entries(cache);
        List<Class<?>> bridges = new ArrayList<>();
        List<Path> own = new ArrayList<>();
        for (int port = 1; port <= 3; port++) {
            if (port == 3) {
                own = entries(cache).stream().filter(entry -> !before.contains(entry)).collect(Collectors.toList());
                FileTime old = FileTime.fromMillis(System.currentTimeMillis() - 7_200_000);
                for (Path folder : own) {
                    Files.setLastModifiedTime(folder, old);
                }
            }
            ClassLoader loader = new URLClassLoader(new URL[] {jar}, ClassLoader.getPlatformClassLoader());
            bridges.add(Class.forName("qorv.JavaTQ640", true, loader));
        }
        for (Path folder : own) {
            System.out.println("held " + folder);
        }
        System.out.println("swept");
        System.out.flush();
        new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8)).readLine();
        for (int port = 1; port <= 3; port++) {
            Object handle = bridges.get(port - 1).getMethod("qo_init", int.class, int.class).invoke(null, port, 9600);
            System.out.println("loader " + port + ": qo_init " + handle);
        }
    }

    static List<Path> entries(Path folder) throws Exception {
        try (Stream<Path> entries = Files.list(folder)) {
            return entries.filter(entry -> entry.getFileName().toString().startsWith("javaTQ640-"))
                .collect(Collectors.toList());
        }
    }
}
