package qorv.testing;

import java.nio.file.FileVisitResult;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.SimpleFileVisitor;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import qorv.testing.Processes.Outcome;

/**
 * Ordinary users for tests that must see files as an ordinary user does (root may read and write
 * anything): when the test runs as root, users made for it with names of its own process, removed
 * on {@link #remove}; otherwise the test's own user. What their JVMs need (the jar, the simulated
 * reader beside it, the test's probes) is copied into a folder every user can read, whatever the
 * permissions of the build folder, and that folder is removed with them.
 */
public final class TestUsers {
    public final Path folder;
    public final Path jar;
    public final Path probes;
    private final List<String> made = new ArrayList<>();

    public TestUsers(Path build, Path probeClasses) throws Exception {
        folder = Files.createTempDirectory("jtq-users-" + ProcessHandle.current().pid() + "-");
        try {
            Files.setPosixFilePermissions(folder, PosixFilePermissions.fromString("rwxr-xr-x"));
            jar = Files.copy(build.resolve("lib/javaTQ640.jar"), folder.resolve("javaTQ640.jar"));
            Files.copy(build.resolve("lib/libqorv32.so"), folder.resolve("libqorv32.so"));
            probes = folder.resolve("probes");
            Path from = probeClasses.resolve("qorv/testing");
            Path to = Files.createDirectories(probes.resolve("qorv/testing"));
            try (java.util.stream.Stream<Path> classes = Files.list(from)) {
                for (Path file : (Iterable<Path>) classes::iterator) {
                    Files.copy(file, to.resolve(file.getFileName()));
                }
            }
            readableByAll(folder);
        } catch (Exception e) {
            removeTree(folder);
            throw e;
        }
    }

    public static boolean root() {
        return "root".equals(System.getProperty("user.name"));
    }

    /**
     * A new user (as root), with a group of its own; removed with {@link #remove}. Users a test
     * run left when it was killed (their names carry the id of a process that is gone) are
     * removed first.
     */
    public String make(String role) throws Exception {
        removeLeftovers();
        String name = "jtq" + role + ProcessHandle.current().pid();
        Outcome added = Processes.run(new ProcessBuilder("useradd", "--system", "--user-group", "--no-create-home",
            "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin", name));
        if (added.exit != 0) {
            throw new IllegalStateException("useradd " + name + ": " + added.output);
        }
        made.add(name);
        return name;
    }

    static void removeLeftovers() throws Exception {
        for (String line : Files.readAllLines(Paths.get("/etc/passwd"))) {
            java.util.regex.Matcher name = java.util.regex.Pattern.compile("jtq[a-z]([0-9]+)").matcher(line.split(":")[0]);
            if (name.matches() && !ProcessHandle.of(Long.parseLong(name.group(1))).isPresent()) {
                Processes.run(new ProcessBuilder("userdel", "--force", name.group()));
            }
        }
        try (java.util.stream.Stream<Path> folders = Files.list(Paths.get(System.getProperty("java.io.tmpdir")))) {
            for (Path folder : (Iterable<Path>) folders::iterator) {
                java.util.regex.Matcher name = java.util.regex.Pattern.compile("jtq-users-([0-9]+)-[0-9]+")
                    .matcher(folder.getFileName().toString());
                if (name.matches() && !ProcessHandle.of(Long.parseLong(name.group(1))).isPresent()) {
                    removeTree(folder);
                }
            }
        }
    }

    /** {@code command} run as {@code user}; as this process's own user when it is null. */
    public static List<String> as(String user, String... command) {
        List<String> full = new ArrayList<>();
        if (user != null) {
            full.addAll(Arrays.asList("setpriv", "--reuid=" + user, "--regid=" + user, "--init-groups", "--"));
        }
        full.addAll(Arrays.asList(command));
        return full;
    }

    /** A shell script run as {@code user} in the test's folder, which fails on its first failing line. */
    public Outcome shell(String user, String script) throws Exception {
        return run(as(user, "sh", "-e", "-c", script));
    }

    /** A command run in the test's folder, with none of the settings the test's own run was given. */
    public Outcome run(List<String> command) throws Exception {
        return Processes.run(builder(command));
    }

    public ProcessBuilder builder(List<String> command) {
        ProcessBuilder builder = new ProcessBuilder(command).directory(folder.toFile());
        Map<String, String> environment = builder.environment();
        environment.keySet().removeIf(name -> name.startsWith("QORV_SIM_") || name.startsWith("JAVA_")
            || name.equals("LD_LIBRARY_PATH"));
        return builder;
    }

    /** The java command, leaving no performance data in the system's temporary folder. */
    public static String[] java(String... arguments) {
        List<String> command = new ArrayList<>(Arrays.asList(
            Paths.get(System.getProperty("java.home"), "bin", "java").toString(), "-XX:-UsePerfData"));
        command.addAll(Arrays.asList(arguments));
        return command.toArray(new String[0]);
    }

    /** Removes the folder and the users made. */
    public void remove() throws Exception {
        try {
            removeTree(folder);
        } finally {
            for (String name : made) {
                Processes.run(new ProcessBuilder("userdel", "--force", name));
            }
        }
    }

    static void readableByAll(Path tree) throws Exception {
        Files.walkFileTree(tree, new SimpleFileVisitor<Path>() {
            @Override
            public FileVisitResult preVisitDirectory(Path dir, BasicFileAttributes attributes) throws java.io.IOException {
                Files.setPosixFilePermissions(dir, PosixFilePermissions.fromString("rwxr-xr-x"));
                return FileVisitResult.CONTINUE;
            }

            @Override
            public FileVisitResult visitFile(Path file, BasicFileAttributes attributes) throws java.io.IOException {
                Files.setPosixFilePermissions(file, PosixFilePermissions.fromString("rw-r--r--"));
                return FileVisitResult.CONTINUE;
            }
        });
    }

    /** Removes a tree, links and FIFOs included, never following a link. */
    public static void removeTree(Path tree) throws Exception {
        if (!Files.exists(tree, java.nio.file.LinkOption.NOFOLLOW_LINKS)) {
            return;
        }
        Files.walkFileTree(tree, new SimpleFileVisitor<Path>() {
            @Override
            public FileVisitResult preVisitDirectory(Path dir, BasicFileAttributes attributes) throws java.io.IOException {
                Files.setPosixFilePermissions(dir, PosixFilePermissions.fromString("rwx------"));
                return FileVisitResult.CONTINUE;
            }

            @Override
            public FileVisitResult visitFile(Path file, BasicFileAttributes attributes) throws java.io.IOException {
                Files.delete(file);
                return FileVisitResult.CONTINUE;
            }

            @Override
            public FileVisitResult postVisitDirectory(Path dir, java.io.IOException e) throws java.io.IOException {
                Files.delete(dir);
                return FileVisitResult.CONTINUE;
            }
        });
    }
}
