package qorv.testing;

import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Paths;

/**
 * Loads qorv.JavaTQ640 from the jar named first in two class loaders of their own, as an
 * application server or a plug-in host does, and prints what qo_init(port, 9600) returns in
 * each (ports 1 and 2).
 */
public final class ClassLoaderProbe {
    private ClassLoaderProbe() {
    }

    public static void main(String[] args) throws Exception {
        URL jar = Paths.get(args[0]).toUri().toURL();
        for (int port = 1; port <= 2; port++) {
            ClassLoader loader = new URLClassLoader(new URL[] {jar}, ClassLoader.getPlatformClassLoader());
            Class<?> bridge = Class.forName("qorv.JavaTQ640", true, loader);
            Object handle = bridge.getMethod("qo_init", int.class, int.class).invoke(null, port, 9600);
            System.out.println("loader " + port + ": qo_init " + handle);
        }
    }
}
