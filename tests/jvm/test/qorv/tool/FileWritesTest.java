package qorv.tool;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.GroupPrincipal;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import qorv.internal.AtomicFile;
import qorv.testing.Processes.Outcome;
import qorv.testing.TestUsers;

/**
 * What the tool's dump leaves on disk, as an ordinary user running the jar sees it (a user made
 * for the test when it runs as root, who may write anywhere): the file keeps what its user set,
 * and a file that cannot be written is said in one line before the card is read.
 */
class FileWritesTest {
    static final Path BUILD = Paths.get(System.getProperty("test.build"));

    static TestUsers users;
    static String user;  // null: the test's own, not root
    static String attacker;  // another user of the machine; null when not root

    @TempDir
    Path temp;

    @BeforeAll
    static void setUp() throws Exception {
        users = new TestUsers(BUILD, Paths.get(System.getProperty("test.classes")));
        user = TestUsers.root() ? users.make("w") : null;
        attacker = TestUsers.root() ? users.make("x") : null;
    }

    @AfterAll
    static void tearDown() throws Exception {
        users.remove();
    }

    /** The card dumped in this JVM, over the same simulated card the user's tool reads. */
    byte[] reference() throws Exception {
        Path dump = temp.resolve("reference.img");
        int status = new Main(new PrintStream(new ByteArrayOutputStream()), new PrintStream(new ByteArrayOutputStream()))
            .run(new String[] {"dump", dump.toString()});
        assertEquals(0, status);
        return Files.readAllBytes(dump);
    }

    static String mode(Path file) throws Exception {
        return PosixFilePermissions.toString(Files.getPosixFilePermissions(file, LinkOption.NOFOLLOW_LINKS));
    }

    @Test
    void aDumpKeepsWhatTheUserSetAndABadTargetIsSaidBeforeTheCardIsRead() throws Exception {
        byte[] card = reference();
        Path writes = Files.createDirectory(users.folder.resolve("writes"));
        if (user != null) {
            assertEquals(0, users.shell(null, "chown " + user + ": " + writes).exit);
        }
        String longName = String.join("", java.util.Collections.nCopies(255, "n"));
        Outcome setUp = users.shell(user, "umask 022 && cd " + writes + " && mkdir images read-only a-folder"
            + " && echo old >shared.img && chmod 664 shared.img && echo old >images/target.img && chmod 640 images/target.img"
            + " && ln -s images/target.img link.img && echo old >read-only/old.img && chmod 555 read-only");
        assertEquals(0, setUp.exit, setUp.output);
        // name, umask, file, exit status, mode after ("" for none), its content written, the one line said
        List<String[]> cases = new ArrayList<>(Arrays.asList(new String[][] {
            {"new, umask 022", "022", "new-022.img", "0", "rw-r--r--"},
            {"new, umask 077", "077", "new-077.img", "0", "rw-------"},
            {"an existing 0664 file, umask 077", "077", "shared.img", "0", "rw-rw-r--"},
            {"a link to a 0640 file", "022", "link.img", "0", "rw-r-----"},
            {"a 255-byte name", "022", longName, "0", "rw-r--r--"},
            {"a missing folder", "022", "none/x.img", "2", "", "no such folder"},
            {"a folder", "022", "a-folder", "2", "rwxr-xr-x", "it is a folder"},
            {"a read-only folder", "022", "read-only/old.img", "2", "rw-r--r--", "permission denied"},
        }));
        if (attacker != null) {
            // Another user's link, in a folder all may write to, to a file of the user's own.
            Outcome planted = users.shell(null, "cd " + writes + " && mkdir -m 1777 shared && mkdir -m 700 private"
                + " && echo key >private/authorized_keys && chown -R " + user + ": private");
            assertEquals(0, planted.exit, planted.output);
            planted = users.shell(attacker, "ln -s " + writes.resolve("private/authorized_keys") + " " + writes
                + "/shared/card.img");
            assertEquals(0, planted.exit, planted.output);
            cases.add(new String[] {"another user's link", "022", "shared/card.img", "2", "rwxrwxrwx",
                "it is a link of another user's"});
        }
        for (String[] c : cases) {
            Path target = writes.resolve(c[2]);
            List<String> command = new ArrayList<>(Arrays.asList("sh", "-c", "umask " + c[1] + " && exec \"$@\"", "sh"));
            command.addAll(Arrays.asList(TestUsers.java("-Djavatq640.tmpdir=" + writes, "-jar", users.jar.toString(),
                "dump", target.toString())));
            ProcessBuilder builder = users.builder(TestUsers.as(user, command.toArray(new String[0])));
            builder.environment().put("QORV_SIM_TRACE", "1");  // a reader call would show
            Outcome dumped = qorv.testing.Processes.run(builder);
            assertEquals(Integer.parseInt(c[3]), dumped.exit, c[0] + ": " + dumped.output);
            Path written = target.getFileName().toString().equals("link.img") ? writes.resolve("images/target.img") : target;
            if (c[3].equals("0")) {
                assertArrayEquals(card, Files.readAllBytes(written), c[0]);
                assertEquals(c[4], mode(written), c[0]);
            } else {
                assertEquals("javaTQ640: cannot write " + target + ": " + c[5], dumped.output.trim(),
                    c[0] + ": one line, and no reader call traced before it");
                if (c[4].isEmpty()) {
                    assertFalse(Files.exists(target.getParent()), c[0] + ": nothing made");
                } else {
                    assertEquals(c[4], mode(target), c[0] + ": as it was");
                }
            }
        }
        assertTrue(Files.isSymbolicLink(writes.resolve("link.img")), "a link stays a link");
        assertEquals("old\n", Files.readString(writes.resolve("read-only/old.img")));
        if (attacker != null) {
            assertEquals("key\n", Files.readString(writes.resolve("private/authorized_keys")), "the user's file as it was");
        }
        List<String> left = new ArrayList<>();
        for (String folder : new String[] {".", "images", "read-only", "a-folder", "shared", "private"}) {
            if (!Files.isDirectory(writes.resolve(folder))) {
                continue;  // made only when another user plays the attacker
            }
            try (java.util.stream.Stream<Path> entries = Files.list(writes.resolve(folder))) {
                entries.map(p -> p.getFileName().toString()).filter(name -> name.endsWith(".tmp")).forEach(left::add);
            }
        }
        assertEquals(List.of(), left, "no temporary file left anywhere");
    }

    /**
     * In a folder all may write to (sticky, as /tmp), a write follows the user's own links and no
     * other user's, not even one met on the way from the user's own: it could lead the write to
     * any file of the user's. This JVM's user against a user made for the test.
     */
    @Test
    void aLinkOfAnotherUsersIsNeverFollowed() throws Exception {
        org.junit.jupiter.api.Assumptions.assumeTrue(attacker != null, "a link of another user's takes root to make");
        Path shared = Files.createDirectory(temp.resolve("shared"));
        Files.setAttribute(shared, "unix:mode", 01777);
        Path keys = Files.write(temp.resolve("authorized_keys"), "key\n".getBytes(StandardCharsets.US_ASCII));
        UserPrincipal self = Files.getOwner(temp);
        UserPrincipal other = temp.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName(attacker);
        // the owners of the links from the name written to the user's file, and whether the write gets there
        Object[][] cases = {
            {new UserPrincipal[] {other}, false},
            {new UserPrincipal[] {self}, true},
            {new UserPrincipal[] {self, other}, false},
        };
        for (Object[] c : cases) {
            UserPrincipal[] owners = (UserPrincipal[]) c[0];
            String name = Arrays.toString(owners);
            Path next = keys;
            for (int i = owners.length - 1; i >= 0; i--) {
                Path link = Files.createSymbolicLink(shared.resolve("link" + i), next);
                Files.getFileAttributeView(link, PosixFileAttributeView.class, LinkOption.NOFOLLOW_LINKS).setOwner(owners[i]);
                next = link;
            }
            Path written = next;
            if ((Boolean) c[1]) {
                AtomicFile.checkWritable(written);
                AtomicFile.write(written, new byte[] {7});
                assertArrayEquals(new byte[] {7}, Files.readAllBytes(keys), name);
            } else {
                for (org.junit.jupiter.api.function.Executable write : new org.junit.jupiter.api.function.Executable[] {
                    () -> AtomicFile.checkWritable(written), () -> AtomicFile.write(written, new byte[] {7})}) {
                    FileSystemException refused = assertThrows(FileSystemException.class, write, name);
                    assertEquals(written + ": it is a link of another user's", refused.getMessage(), name);
                }
                assertEquals("key\n", Files.readString(keys), name + ": the user's file as it was");
            }
            for (int i = 0; i < owners.length; i++) {
                assertTrue(Files.isSymbolicLink(shared.resolve("link" + i)), name + ": a link stays a link");
                Files.delete(shared.resolve("link" + i));
            }
            assertEquals(List.of("authorized_keys", "shared"), names(temp), name);
            assertEquals(List.of(), names(shared), name + ": no temporary file left");
            Files.write(keys, "key\n".getBytes(StandardCharsets.US_ASCII));
        }
    }

    static List<String> names(Path folder) throws Exception {
        try (java.util.stream.Stream<Path> entries = Files.list(folder)) {
            return entries.map(p -> p.getFileName().toString()).sorted().collect(java.util.stream.Collectors.toList());
        }
    }

    @Test
    void aReplacedFileKeepsItsGroupWhereTheUserMayGiveIt() throws Exception {
        org.junit.jupiter.api.Assumptions.assumeTrue(TestUsers.root(), "giving a file another group needs root here");
        Path file = temp.resolve("image");
        Files.write(file, new byte[] {1});
        PosixFileAttributeView view = Files.getFileAttributeView(file, PosixFileAttributeView.class);
        GroupPrincipal nogroup = file.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByGroupName("nogroup");
        view.setGroup(nogroup);
        view.setPermissions(PosixFilePermissions.fromString("rw-r-----"));
        AtomicFile.write(file, new byte[] {2, 3});
        assertArrayEquals(new byte[] {2, 3}, Files.readAllBytes(file));
        assertEquals(nogroup, view.readAttributes().group());
        assertEquals("rw-r-----", mode(file));
        assertEquals(1, Arrays.asList(temp.toFile().list()).size(), "no temporary file left");
    }
}
