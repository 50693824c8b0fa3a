package qorv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.FileTime;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import qorv.testing.Processes;
import qorv.testing.TestUsers;

/**
 * The removal of extraction folders from the user's cache folder: those of dead JVMs go, and
 * nothing else, whatever the folder holds. A hang here is caught by the run's own time limit.
 */
class ExtractionFoldersTest {
    static final FileTime OLD = FileTime.fromMillis(System.currentTimeMillis() - 7_200_000);

    @TempDir
    Path temp;
    Path root;
    Path victim;  // files of the user's that a followed link would reach

    @BeforeEach
    void makeTheCacheFolder() throws Exception {
        root = ExtractionCache.root(temp);
        assertNotNull(root);
        victim = Files.createDirectory(temp.resolve("victim"));
        for (String name : new String[] {"a", "b", ExtractionFolders.LOCK}) {
            Files.write(victim.resolve(name), name.getBytes(java.nio.charset.StandardCharsets.US_ASCII));
        }
    }

    /** A folder in the cache as a JVM leaves it, with a library and (if {@code locked}) a lock file. */
    Path folder(String name, boolean locked) throws Exception {
        Path folder = Files.createDirectory(root.resolve(name));
        Files.write(folder.resolve("libjavaTQ640.so"), new byte[100]);
        if (locked) {
            Files.write(folder.resolve(ExtractionFolders.LOCK), new byte[0]);
        }
        return folder;
    }

    static void run(String... command) throws Exception {
        Processes.Outcome outcome = Processes.run(new ProcessBuilder(command));
        assertEquals(0, outcome.exit, String.join(" ", command) + ": " + outcome.output);
    }

    List<String> victimFiles() throws Exception {
        try (Stream<Path> files = Files.list(victim)) {
            return files.map(file -> file.getFileName().toString()).sorted().collect(Collectors.toList());
        }
    }

    @Test
    void deadFoldersGoAndNothingElseWhateverTheCacheHolds() throws Exception {
        Path dead1 = folder("javaTQ640-dead1", true);
        Path older = folder("javaTQ640-older", false);  // an earlier release's, without a lock
        Path fifo = folder("javaTQ640-fifo", false);
        run("mkfifo", fifo.resolve(ExtractionFolders.LOCK).toString());
        Path linkedLock = folder("javaTQ640-linked-lock", false);
        Files.createSymbolicLink(linkedLock.resolve(ExtractionFolders.LOCK), victim.resolve(ExtractionFolders.LOCK));
        Path folderLock = folder("javaTQ640-folder-lock", false);
        Files.createDirectory(folderLock.resolve(ExtractionFolders.LOCK));
        Path unopenable = folder("javaTQ640-unopenable", true);
        Path lock = unopenable.resolve(ExtractionFolders.LOCK);
        if (TestUsers.root()) {
            UserPrincipal nobody = temp.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName("nobody");
            Files.setOwner(lock, nobody);  // root opens anything; a lock of another user's is never opened
        } else {
            Files.setPosixFilePermissions(lock, PosixFilePermissions.fromString("---------"));
        }
        Path link = Files.createSymbolicLink(root.resolve("javaTQ640-link"), victim);
        Path dead2 = folder("javaTQ640-dead2", true);
        Path fresh = folder("javaTQ640-fresh", true);
        Path other = folder("someone-else", false);
        for (Path folder : new Path[] {dead1, older, fifo, linkedLock, folderLock, unopenable, dead2, other}) {
            Files.setLastModifiedTime(folder, OLD);
        }
        Files.setLastModifiedTime(victim, OLD);

        ExtractionFolders.removeStale(root);

        assertFalse(Files.exists(dead1) || Files.exists(dead2) || Files.exists(older), "the dead JVMs' folders went");
        for (Path kept : new Path[] {fifo, linkedLock, folderLock, unopenable, link, fresh, other}) {
            assertTrue(Files.exists(kept, java.nio.file.LinkOption.NOFOLLOW_LINKS), "kept: " + kept);
        }
        assertTrue(Files.isSymbolicLink(link));
        assertEquals(List.of(".lock", "a", "b"), victimFiles(), "nothing reached through a link");
    }

    /**
     * The cache folder is swept only when it would be used: the user's alone, as it is made. A
     * folder the user opened up or closed down is neither used nor swept.
     */
    @Test
    void theSweepAndTheCacheGoByOneRule() throws Exception {
        for (String mode : new String[] {"rwx------", "r-x------", "rwx--x---", "rwxr-xr-x"}) {
            Path base = Files.createDirectory(temp.resolve("base-" + mode));
            root = ExtractionCache.root(base);
            Path dead = folder("javaTQ640-dead", true);
            Files.setLastModifiedTime(dead, OLD);
            Files.setPosixFilePermissions(root, PosixFilePermissions.fromString(mode));
            boolean used = ExtractionCache.root(base) != null;
            ExtractionFolders.removeStale(root);
            assertEquals(mode.equals("rwx------"), used, mode + ": used as the cache");
            assertEquals(used, !Files.exists(dead), mode + ": swept");
        }
    }

    /**
     * The judgement by path, for systems without opened folders (Windows), run here all the same:
     * in a process that knows its id, and in one that knows none, which must still tell dead
     * folders from live ones (on Windows a DLL still loaded at exit cannot be deleted, so this
     * sweep is all the clean-up there is). The live folder is held by another process.
     */
    @Test
    void byPathToDeadFoldersGoAndNoLinkOrFifoIsFollowed() throws Exception {
        for (String process : new String[] {ExtractionFolders.PROCESS, null}) {
            root = ExtractionCache.root(Files.createDirectory(temp.resolve("base-" + process)));
            Path dead = folder("javaTQ640-dead", true);
            Path fifo = folder("javaTQ640-fifo", false);
            run("mkfifo", fifo.resolve(ExtractionFolders.LOCK).toString());
            Path linkedLock = folder("javaTQ640-linked-lock", false);
            Files.createSymbolicLink(linkedLock.resolve(ExtractionFolders.LOCK), victim.resolve(ExtractionFolders.LOCK));
            Path link = Files.createSymbolicLink(root.resolve("javaTQ640-link"), victim);
            Path live = folder("javaTQ640-live", true);
            for (Path folder : new Path[] {dead, fifo, linkedLock, live}) {
                Files.setLastModifiedTime(folder, OLD);
            }
            Files.setLastModifiedTime(victim, OLD);
            Process holder = new ProcessBuilder("/usr/bin/python3", "-c",
                "import fcntl, sys\n"
                    + "lock = open(sys.argv[1], 'r+')\n"
                    + "fcntl.lockf(lock, fcntl.LOCK_EX)\n"
                    + "print('held', flush=True)\n"
                    + "sys.stdin.read()\n",
                live.resolve(ExtractionFolders.LOCK).toString()).redirectErrorStream(true).start();
            try {
                assertEquals("held", new java.io.BufferedReader(new java.io.InputStreamReader(holder.getInputStream(),
                    java.nio.charset.StandardCharsets.UTF_8)).readLine());
                ExtractionFolders.removeStaleByPath(root, process);
            } finally {
                holder.getOutputStream().close();
                holder.waitFor();
            }
            assertFalse(Files.exists(dead), "process " + process + ": the dead JVM's folder went");
            for (Path kept : new Path[] {fifo, linkedLock, link, live}) {
                assertTrue(Files.exists(kept, java.nio.file.LinkOption.NOFOLLOW_LINKS), "process " + process + ": kept " + kept);
            }
            assertTrue(Files.exists(live.resolve("libjavaTQ640.so")), "process " + process + ": the live folder whole");
            assertEquals(List.of(".lock", "a", "b"), victimFiles());
        }
    }

    @Test
    void aFolderSwappedForALinkAfterItWasJudgedLeavesTheLinksTargetAlone() throws Exception {
        Path stale = folder("javaTQ640-swapped", true);
        Files.setLastModifiedTime(stale, OLD);
        Path moved = temp.resolve("moved");
        ExtractionFolders.removeStale(root, () -> {
            try {
                Files.move(stale, moved);
                Files.createSymbolicLink(stale, victim);
            } catch (java.io.IOException e) {
                throw new java.io.UncheckedIOException(e);
            }
        });
        assertEquals(List.of(".lock", "a", "b"), victimFiles(), "the files removed were the judged folder's");
        assertTrue(Files.isSymbolicLink(stale), "the link is neither followed nor removed as a folder");
        try (Stream<Path> left = Files.list(moved)) {
            assertEquals(0, left.count(), "the folder judged was emptied through its own opened handle");
        }
    }

    /**
     * This process's own folders are never opened by a sweep, from any of its class loaders:
     * closing a second descriptor would drop the process's lock (checked from another process,
     * by the kernel's own record of the lock).
     */
    @Test
    void aSweepFromAnotherClassLoaderKeepsThisProcesssFolderAndItsLock() throws Exception {
        Path own = ExtractionFolders.create(root);
        Files.setLastModifiedTime(own, OLD);
        URL classes = Paths.get(System.getProperty("test.build"), "classes").toUri().toURL();
        try (URLClassLoader loader = new URLClassLoader(new URL[] {classes}, ClassLoader.getPlatformClassLoader())) {
            Class<?> folders = Class.forName("qorv.ExtractionFolders", true, loader);
            assertNotEquals(ExtractionFolders.class, folders);
            Method removeStale = folders.getDeclaredMethod("removeStale", Path.class);
            removeStale.setAccessible(true);
            removeStale.invoke(null, root);
        }
        ExtractionFolders.removeStale(root);
        assertTrue(Files.isDirectory(own));
        Processes.Outcome probe = Processes.run(new ProcessBuilder("/usr/bin/python3", "-c",
            "import fcntl, sys\n"
                + "try:\n"
                + "    fcntl.lockf(open(sys.argv[1], 'r+'), fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
                + "    print('free')\n"
                + "except OSError:\n"
                + "    print('held')\n",
            own.resolve(ExtractionFolders.LOCK).toString()));
        assertEquals("held", probe.output.trim(), "the lock as another process sees it");
    }
}
