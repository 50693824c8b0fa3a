package qorv;

import java.io.IOException;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.channels.OverlappingFileLockException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.ArrayList;
import java.util.List;

/**
 * The folders the loader extracts into: one per load, each holding a lock file that its JVM
 * keeps locked for its whole life. Folders that no live JVM holds are removed when the next one
 * starts: those of JVMs that were killed, and on Windows every one, since a DLL still loaded at
 * exit cannot be deleted then.
 */
final class ExtractionFolders {
    static final String PREFIX = "javaTQ640-";
    static final String LOCK = ".lock";
    /** A folder younger than this may be one whose JVM has not locked it yet. */
    static final long GRACE_MILLISECONDS = 60_000;

    /** The locks of this class loader's folders, held until the JVM ends. */
    private static final List<FileChannel> HELD = new ArrayList<>();

    private ExtractionFolders() {
    }

    static Path create(Path base) throws IOException {
        Path folder = Files.createTempDirectory(base, PREFIX);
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

    /** Removes the folders under {@code base} that no live JVM holds; never fails. */
    static void removeStale(Path base) {
        try (DirectoryStream<Path> folders = Files.newDirectoryStream(base, PREFIX + "*")) {
            for (Path folder : folders) {
                if (Files.isDirectory(folder, LinkOption.NOFOLLOW_LINKS) && isStale(folder)) {
                    remove(folder);
                }
            }
        } catch (IOException | RuntimeException e) {
            // another user's folder, or one going away as we look: left alone
        }
    }

    static boolean isStale(Path folder) throws IOException {
        long age = System.currentTimeMillis() - Files.getLastModifiedTime(folder).toMillis();
        if (age < GRACE_MILLISECONDS) {
            return false;
        }
        Path lockFile = folder.resolve(LOCK);
        if (!Files.exists(lockFile, LinkOption.NOFOLLOW_LINKS)) {
            return true;  // its JVM died before locking it, or an older release made it
        }
        try (FileChannel channel = FileChannel.open(lockFile, StandardOpenOption.WRITE)) {
            FileLock lock = channel.tryLock();
            if (lock == null) {
                return false;  // another JVM holds it
            }
            lock.release();
            return true;
        } catch (OverlappingFileLockException e) {
            return false;  // this JVM holds it
        }
    }

    /** Deletes the files directly in {@code folder}, then the folder; what cannot go stays. */
    static void remove(Path folder) {
        try (DirectoryStream<Path> files = Files.newDirectoryStream(folder)) {
            for (Path file : files) {
                Files.deleteIfExists(file);
            }
            Files.deleteIfExists(folder);
        } catch (IOException | RuntimeException e) {
            // a DLL still loaded elsewhere: the next start tries again
        }
    }
}
