package qorv;

import java.io.IOException;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.channels.OverlappingFileLockException;
import java.nio.channels.SeekableByteChannel;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.OpenOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.SecureDirectoryStream;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * The folders the loader extracts into when it cannot use a kept copy: one per load, each
 * holding a lock file that its JVM keeps locked for its whole life. They live in the user's own
 * cache folder ({@link ExtractionCache#root}), where the folders that no live JVM holds are
 * removed when the next one makes a folder there: those of JVMs that were killed, and on Windows
 * every one, since a DLL still loaded at exit cannot be deleted then. Where the user has no such
 * folder, a folder of an unpredictable name is made in the temporary folder itself, and nothing
 * there is ever judged or removed: what others put in a shared folder is none of ours.
 *
 * <p>Removal is careful even in the user's own folder: it works relative to folders it has
 * opened, never follows a link, opens only regular files of the user's (so a FIFO cannot make it
 * wait), goes on past a folder it cannot judge, and never opens a lock file of its own process:
 * POSIX drops all of a process's locks on a file when any of its descriptors to it is closed.
 */
final class ExtractionFolders {
    static final String PREFIX = "javaTQ640-";
    static final String LOCK = ".lock";
    /** A folder younger than this may be one whose JVM has not locked it yet. */
    static final long GRACE_MILLISECONDS = 60_000;
    /**
     * This process's id, or null where it cannot be known. It is in the names of this process's
     * folders, so that every class loader of the JVM knows them as its own and never opens their
     * locks.
     */
    static final String PROCESS = processId();

    private static final Path LOCK_NAME = Paths.get(LOCK);
    private static final Set<OpenOption> WRITE_NO_LINK =
        new HashSet<>(Arrays.<OpenOption>asList(StandardOpenOption.WRITE, LinkOption.NOFOLLOW_LINKS));

    /** The locks of this class loader's folders, held until the JVM ends. */
    private static final List<FileChannel> HELD = new ArrayList<>();

    private ExtractionFolders() {
    }

    /**
     * This process's id: from ProcessHandle (Java 9 and later), /proc/self (Linux) or the
     * runtime's name, "pid@host" (Java 8 elsewhere, Windows included); null if none says. The
     * classes are reached by reflection, since they are built for Java 8 and the module requires
     * no java.management.
     */
    static String processId() {
        try {
            Class<?> handle = Class.forName("java.lang.ProcessHandle");
            return String.valueOf(handle.getMethod("pid").invoke(handle.getMethod("current").invoke(null)));
        } catch (ReflectiveOperationException | RuntimeException | LinkageError e) {
            // Java 8
        }
        try {
            String id = Paths.get("/proc/self").toRealPath().getFileName().toString();
            if (id.matches("[0-9]+")) {
                return id;
            }
        } catch (IOException | RuntimeException e) {
            // no /proc
        }
        try {
            Object runtime = Class.forName("java.lang.management.ManagementFactory").getMethod("getRuntimeMXBean")
                .invoke(null);
            String name = (String) Class.forName("java.lang.management.RuntimeMXBean").getMethod("getName")
                .invoke(runtime);
            String id = name.substring(0, Math.max(name.indexOf('@'), 0));
            return id.matches("[0-9]+") ? id : null;
        } catch (ReflectiveOperationException | RuntimeException | LinkageError e) {
            return null;  // a runtime without management
        }
    }

    /**
     * Whether {@code name} is that of a folder of the process {@code process} (null: a process
     * that knows no id of its own, whose folders cannot be told from others').
     */
    static boolean isOwn(String name, String process) {
        return process != null && name.startsWith(PREFIX + process + "-");
    }

    /** A new folder in {@code base}, of a name no one can guess, locked by this JVM until it ends. */
    static Path create(Path base) throws IOException {
        Path folder = Files.createTempDirectory(base, PROCESS == null ? PREFIX : PREFIX + PROCESS + "-");
        folder.toFile().deleteOnExit();  // registered first, so deleted after its files
        Path lockFile = folder.resolve(LOCK);
        FileChannel channel = FileChannel.open(lockFile, StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE);
        lockFile.toFile().deleteOnExit();
        channel.lock();
        synchronized (HELD) {
            HELD.add(channel);
        }
        return folder;
    }

    /** Removes the folders in {@code root}, the user's own cache folder, that no live JVM holds; never fails. */
    static void removeStale(Path root) {
        removeStale(root, () -> { });
    }

    /**
     * As {@link #removeStale(Path)}; {@code beforeRemoving} runs between judging a folder stale
     * and removing it (tests change the folder there).
     */
    static void removeStale(Path root, Runnable beforeRemoving) {
        Path absolute = root.toAbsolutePath();
        try (DirectoryStream<Path> parent = Files.newDirectoryStream(absolute.getParent(), entry -> false)) {
            if (parent instanceof SecureDirectoryStream) {
                if (PROCESS != null) {  // without it this process's locks would be opened, and dropped when closed
                    removeStale((SecureDirectoryStream<Path>) parent, absolute.getFileName(), beforeRemoving);
                }
            } else {
                removeStaleByPath(absolute);
            }
        } catch (IOException | RuntimeException e) {
            // no folder to clean, or one that cannot be opened: nothing is removed
        }
    }

    private static void removeStale(SecureDirectoryStream<Path> parent, Path rootName, Runnable beforeRemoving)
        throws IOException {
        try (SecureDirectoryStream<Path> root = openOwnFolder(parent, rootName)) {
            if (root == null || !ExtractionCache.isUsersAlone(root.getFileAttributeView(PosixFileAttributeView.class)
                .readAttributes())) {
                return;
            }
            List<Path> names = new ArrayList<>();
            for (Path entry : root) {
                Path name = entry.getFileName();
                if (name.toString().startsWith(PREFIX) && !isOwn(name.toString(), PROCESS)) {
                    names.add(name);
                }
            }
            for (Path name : names) {
                try {
                    removeIfStale(root, name, beforeRemoving);
                } catch (IOException | RuntimeException e) {
                    // a folder that cannot be judged or removed stays; the next one is judged all the same
                }
            }
        }
    }

    /**
     * The folder {@code name} in {@code parent}, opened without following a link, if it is a
     * folder of this user's; null otherwise. Its type is checked before it is opened, since
     * opening a FIFO waits for a writer.
     */
    private static SecureDirectoryStream<Path> openOwnFolder(SecureDirectoryStream<Path> parent, Path name)
        throws IOException {
        PosixFileAttributes seen = parent.getFileAttributeView(name, PosixFileAttributeView.class,
            LinkOption.NOFOLLOW_LINKS).readAttributes();
        if (!seen.isDirectory() || !ExtractionCache.isUsers(seen)) {
            return null;
        }
        SecureDirectoryStream<Path> folder = parent.newDirectoryStream(name, LinkOption.NOFOLLOW_LINKS);
        try {
            PosixFileAttributes opened = folder.getFileAttributeView(PosixFileAttributeView.class).readAttributes();
            if (opened.isDirectory() && ExtractionCache.isUsers(opened)) {
                return folder;
            }
        } catch (IOException | RuntimeException e) {
            folder.close();
            throw e;
        }
        folder.close();
        return null;
    }

    private static void removeIfStale(SecureDirectoryStream<Path> root, Path name, Runnable beforeRemoving)
        throws IOException {
        try (SecureDirectoryStream<Path> folder = openOwnFolder(root, name)) {
            if (folder == null || !isStale(folder)) {
                return;
            }
            beforeRemoving.run();
            List<Path> files = new ArrayList<>();
            for (Path entry : folder) {
                files.add(entry.getFileName());
            }
            for (Path file : files) {
                folder.deleteFile(file);  // a link is removed, never followed; a folder inside stays, and so does this one
            }
        }
        root.deleteDirectory(name);
    }

    private static boolean isStale(SecureDirectoryStream<Path> folder) throws IOException {
        PosixFileAttributes attributes = folder.getFileAttributeView(PosixFileAttributeView.class).readAttributes();
        if (System.currentTimeMillis() - attributes.lastModifiedTime().toMillis() < GRACE_MILLISECONDS) {
            return false;
        }
        PosixFileAttributes lock;
        try {
            lock = folder.getFileAttributeView(LOCK_NAME, PosixFileAttributeView.class, LinkOption.NOFOLLOW_LINKS)
                .readAttributes();
        } catch (NoSuchFileException e) {
            return true;  // its JVM died before locking it, or an older release made it
        }
        if (!lock.isRegularFile() || !ExtractionCache.isUsers(lock)) {
            return false;  // no lock of ours: not opened, so not judged
        }
        try (SeekableByteChannel channel = folder.newByteChannel(LOCK_NAME, WRITE_NO_LINK)) {
            return channel instanceof FileChannel && isFree((FileChannel) channel);
        }
    }

    private static boolean isFree(FileChannel channel) throws IOException {
        try {
            FileLock lock = channel.tryLock();
            if (lock == null) {
                return false;  // another JVM holds it
            }
            lock.release();
            return true;
        } catch (OverlappingFileLockException e) {
            // This JVM holds it. Reached only by the sweep by path in a process that knows no id of
            // its own, that is on Windows, where a lock belongs to its handle: closing this second
            // one leaves the JVM's lock. On POSIX closing it would drop the lock, which is why the
            // sweep there runs only with the id, never opening a lock of this process's.
            return false;
        }
    }

    /**
     * Where folders cannot be opened as streams (Windows, whose temporary folder is the user's
     * own): the same judgement by path, links never followed.
     */
    static void removeStaleByPath(Path root) throws IOException {
        removeStaleByPath(root, PROCESS);
    }

    /** As {@link #removeStaleByPath(Path)}, in a process of the id {@code process} (tests give null). */
    static void removeStaleByPath(Path root, String process) throws IOException {
        List<Path> folders = new ArrayList<>();
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(root, PREFIX + "*")) {
            for (Path folder : entries) {
                if (!isOwn(folder.getFileName().toString(), process)) {
                    folders.add(folder);
                }
            }
        }
        for (Path folder : folders) {
            try {
                if (isPlainFolder(folder) && isStaleByPath(folder)) {
                    try (DirectoryStream<Path> files = Files.newDirectoryStream(folder)) {
                        for (Path file : files) {
                            Files.deleteIfExists(file);
                        }
                    }
                    Files.deleteIfExists(folder);
                }
            } catch (IOException | RuntimeException e) {
                // a DLL still loaded elsewhere: the next start tries again
            }
        }
    }

    private static boolean isPlainFolder(Path folder) throws IOException {
        BasicFileAttributes attributes = Files.readAttributes(folder, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        return attributes.isDirectory() && !attributes.isSymbolicLink() && !attributes.isOther();
    }

    private static boolean isStaleByPath(Path folder) throws IOException {
        long age = System.currentTimeMillis() - Files.getLastModifiedTime(folder, LinkOption.NOFOLLOW_LINKS).toMillis();
        if (age < GRACE_MILLISECONDS) {
            return false;
        }
        Path lockFile = folder.resolve(LOCK);
        if (!Files.exists(lockFile, LinkOption.NOFOLLOW_LINKS)) {
            return true;
        }
        BasicFileAttributes lock = Files.readAttributes(lockFile, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        if (!lock.isRegularFile()) {
            return false;
        }
        try (FileChannel channel = FileChannel.open(lockFile, StandardOpenOption.WRITE, LinkOption.NOFOLLOW_LINKS)) {
            return isFree(channel);
        }
    }
}
