package qorv.testing;

import java.nio.charset.StandardCharsets;
import java.nio.file.FileSystems;
import java.nio.file.FileVisitResult;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.SimpleFileVisitor;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import qorv.testing.Processes.Outcome;

/**
 * Ordinary users for tests that must see files as an ordinary user does (root may read and write
 * anything): when the test runs as root, users made for it with names of its own process, removed
 * on {@link #remove}; otherwise the test's own user. What their JVMs need (the jar, the simulated
 * reader beside it, the test's probes) is copied into a folder every user can read, in the build
 * folder where every user can reach it, else a fresh folder in the temporary folder.
 *
 * <p>Each run keeps a record in the build folder, closed to other users, of the folder and the
 * users it made; what a run left when it was killed is removed by the next from its record
 * alone, never by a name that anyone could give a folder or an account.
 */
public final class TestUsers {
    public final Path folder;
    public final Path jar;
    public final Path probes;
    private final Path record;
    private final List<String> made = new ArrayList<>();

    public TestUsers(Path build, Path probeClasses) throws Exception {
        Path records = recordsFolder(build);
        removeLeftovers(records);
        ProcessHandle self = ProcessHandle.current();
        record = Files.createTempFile(records, self.pid() + "-" + startOf(self) + "-", ".record");
        folder = reachableByAll(records) ? Files.createTempDirectory(records, "users-")
            : Files.createTempDirectory("jtq-users-");
        try {
            note("folder", folder.toString());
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
            Files.delete(record);
            throw e;
        }
    }

    /**
     * The folder of the runs' records in the build folder, made if missing: it must be this
     * user's, and no one else may write to it, since what it names is removed.
     */
    static Path recordsFolder(Path build) throws Exception {
        Path records = build.resolve("test-users");
        if (!Files.isDirectory(records, LinkOption.NOFOLLOW_LINKS)) {
            Files.createDirectory(records, PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwxr-xr-x")));
        }
        PosixFileAttributes attributes = Files.readAttributes(records, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        if (!attributes.owner().equals(self()) || attributes.permissions().contains(PosixFilePermission.GROUP_WRITE)
            || attributes.permissions().contains(PosixFilePermission.OTHERS_WRITE)) {
            throw new IllegalStateException(records + " must be this user's and closed to others");
        }
        return records;
    }

    /**
     * Whether every user may reach what {@code folder} holds: each folder from the file
     * system's root down lets others through (a clone in /root, say, does not).
     */
    static boolean reachableByAll(Path folder) throws Exception {
        for (Path step = folder.toRealPath(); step != null; step = step.getParent()) {
            if (!Files.getPosixFilePermissions(step).contains(PosixFilePermission.OTHERS_EXECUTE)) {
                return false;
            }
        }
        return true;
    }

    static UserPrincipal self() throws Exception {
        return FileSystems.getDefault().getUserPrincipalLookupService().lookupPrincipalByName(System.getProperty("user.name"));
    }

    /** When {@code process} started, as a number that tells it from a later process of the same id. */
    static long startOf(ProcessHandle process) {
        return process.info().startInstant().map(java.time.Instant::toEpochMilli).orElse(0L);
    }

    /** Adds a line to this run's record: what to remove should the run be killed. */
    private void note(String kind, String what) throws Exception {
        Files.write(record, (kind + " " + what + "\n").getBytes(StandardCharsets.UTF_8), StandardOpenOption.APPEND);
    }

    public static boolean root() {
        return "root".equals(System.getProperty("user.name"));
    }

    /** A new user (as root), with a group of its own; removed with {@link #remove}. */
    public String make(String role) throws Exception {
        String name = "jtq" + role + ProcessHandle.current().pid();
        Outcome added = Processes.run(new ProcessBuilder("useradd", "--system", "--user-group", "--no-create-home",
            "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin", name));
        if (added.exit != 0) {
            throw new IllegalStateException("useradd " + name + ": " + added.output);
        }
        made.add(name);
        note("user", name);  // after it was made: a name taken already is never recorded, so never removed
        return name;
    }

    /**
     * Removes what the runs whose process is gone recorded: their folders (if still folders of
     * this user's, since one in the temporary folder may have been cleaned away and its name
     * taken) and their users.
     */
    static void removeLeftovers(Path records) throws Exception {
        List<Path> found;
        try (java.util.stream.Stream<Path> files = Files.list(records)) {
            found = files.collect(java.util.stream.Collectors.toList());
        }
        for (Path file : found) {
            java.util.regex.Matcher name = java.util.regex.Pattern.compile("([0-9]+)-([0-9]+)-[0-9]+\\.record")
                .matcher(file.getFileName().toString());
            if (!name.matches() || isRunning(Long.parseLong(name.group(1)), Long.parseLong(name.group(2)))) {
                continue;
            }
            String content = new String(Files.readAllBytes(file), StandardCharsets.UTF_8);
            // a line cut short by the kill is not a whole name, so it is not acted on
            for (String line : content.substring(0, content.lastIndexOf('\n') + 1).split("\n")) {
                if (line.startsWith("folder ")) {
                    Path folder = Paths.get(line.substring(7));
                    if (Files.isDirectory(folder, LinkOption.NOFOLLOW_LINKS)
                        && Files.getOwner(folder, LinkOption.NOFOLLOW_LINKS).equals(self())) {
                        removeTree(folder);
                    }
                } else if (line.startsWith("user ")) {
                    Processes.run(new ProcessBuilder("userdel", "--force", line.substring(5)));
                }
            }
            Files.deleteIfExists(file);
        }
    }

    static boolean isRunning(long pid, long start) {
        return ProcessHandle.of(pid).map(process -> startOf(process) == start).orElse(false);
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

    /** Removes the folder and the users made, and then the record of them. */
    public void remove() throws Exception {
        try {
            removeTree(folder);
        } finally {
            for (String name : made) {
                Processes.run(new ProcessBuilder("userdel", "--force", name));
            }
        }
        Files.delete(record);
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

    /**
     * Removes a tree, links and FIFOs included, never following a link: a folder is opened up
     * for removal through its own entry, which fails on a link.
     */
    public static void removeTree(Path tree) throws Exception {
        if (!Files.exists(tree, LinkOption.NOFOLLOW_LINKS)) {
            return;
        }
        Files.walkFileTree(tree, new SimpleFileVisitor<Path>() {
            @Override
            public FileVisitResult preVisitDirectory(Path dir, BasicFileAttributes attributes) throws java.io.IOException {
                Files.getFileAttributeView(dir, PosixFileAttributeView.class, LinkOption.NOFOLLOW_LINKS)
                    .setPermissions(PosixFilePermissions.fromString("rwx------"));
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
