package qorv.tool;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.GroupPrincipal;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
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
        assertEquals(0, ToolRun.of("dump", dump.toString()).status);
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
        // Folders nested deeper than a path the system takes: each is made from the one before.
        String deepName = String.join("", java.util.Collections.nCopies(200, "d"));
        String deep = "deep" + String.join("", java.util.Collections.nCopies(21, "/" + deepName)) + "/card.img";
        Outcome setUp = users.shell(user, "umask 022 && cd " + writes + " && mkdir images read-only a-folder"
            + " && echo old >shared.img && chmod 664 shared.img && echo old >images/target.img && chmod 640 images/target.img"
            + " && ln -s images/target.img link.img && echo old >read-only/old.img && chmod 555 read-only"
            + " && echo old >kept.img && chmod 444 kept.img"
            + " && mkdir deep && cd deep && /usr/bin/python3 -c 'import os, sys\nfor _ in range(21): os.mkdir(sys.argv[1]); os.chdir(sys.argv[1])' "
            + deepName);
        assertEquals(0, setUp.exit, setUp.output);
        // name, umask, file, exit status, mode after ("" for none, null not to look), its content written, the one line said
        List<String[]> cases = new ArrayList<>(Arrays.asList(new String[][] {
            {"new, umask 022", "022", "new-022.img", "0", "rw-r--r--"},
            {"new, umask 077", "077", "new-077.img", "0", "rw-------"},
            {"an existing 0664 file, umask 077", "077", "shared.img", "0", "rw-rw-r--"},
            {"a link to a 0640 file", "022", "link.img", "0", "rw-r-----"},
            {"a 255-byte name", "022", longName, "0", "rw-r--r--"},
            {"a missing folder", "022", "none/x.img", "2", "", "no such folder"},
            {"a folder", "022", "a-folder", "2", "rwxr-xr-x", "it is a folder"},
            {"a read-only folder", "022", "read-only/old.img", "2", "rw-r--r--", "permission denied"},
            {"a read-only file, as the shell's > refuses it", "022", "kept.img", "2", "r--r--r--", "it is read-only"},
            {"a path longer than the system takes", "022", deep, "2", null, "the path is longer than the system allows"},
        }));
        if (attacker != null) {
            // Another user's link, in a folder all may write to, to a file of the user's own; a
            // decoy of another user's, open to all, where the user writes with umask 077; a link
            // of another user's to the user's private folder; a folder of the user's that the
            // user's group may write, the group holding the other user.
            Outcome planted = users.shell(null, "cd " + writes + " && mkdir -m 1777 shared && mkdir -m 700 private"
                + " && echo key >private/authorized_keys && chown -R " + user + ": private"
                + " && mkdir -m 770 team && chown " + user + ": team && usermod -a -G " + user + " " + attacker);
            assertEquals(0, planted.exit, planted.output);
            planted = users.shell(attacker, "cd " + writes + "/shared && ln -s " + writes.resolve("private/authorized_keys")
                + " card.img && echo decoy >card1.img && chmod 666 card1.img && ln -s " + writes.resolve("private") + " dumps");
            assertEquals(0, planted.exit, planted.output);
            String ownFolder = "; write it in a folder of your own";
            cases.add(new String[] {"another user's link", "022", "shared/card.img", "2", "rwxrwxrwx",
                "it is a link of " + attacker + "'s" + ownFolder});
            cases.add(new String[] {"another user's file, umask 077", "077", "shared/card1.img", "2", "rw-rw-rw-",
                "it belongs to " + attacker + ", and a file of another user's is not replaced"});
            cases.add(new String[] {"a folder through another user's link", "022", "shared/dumps/card.img", "2", "",
                writes.resolve("shared/dumps") + " is a link of " + attacker + "'s" + ownFolder});
            cases.add(new String[] {"a folder the user's group, holding another user, may write", "022", "team/card.img",
                "2", "", writes.resolve("team") + " may be written by the group " + user + " and has no sticky bit"
                + ownFolder + ", or take the group's write away (chmod g-w " + writes.resolve("team") + ")"});
        }
        try {
            dumpEach(cases, writes, card);
        } finally {
            Outcome removed = users.shell(null, "rm -rf " + writes.resolve("deep"));  // rm works down from each folder
            assertEquals(0, removed.exit, removed.output);
        }
        assertTrue(Files.isSymbolicLink(writes.resolve("link.img")), "a link stays a link");
        assertFalse(Files.exists(writes.resolve("none")), "no folder made");
        assertEquals("old\n", Files.readString(writes.resolve("read-only/old.img")));
        assertEquals("old\n", Files.readString(writes.resolve("kept.img")));
        if (attacker != null) {
            assertEquals("key\n", Files.readString(writes.resolve("private/authorized_keys")), "the user's file as it was");
            assertEquals(List.of("authorized_keys"), names(writes.resolve("private")));
            assertEquals("decoy\n", Files.readString(writes.resolve("shared/card1.img")), "the decoy as it was");
        }
        List<String> left = new ArrayList<>();
        for (String folder : new String[] {".", "images", "read-only", "a-folder", "shared", "private", "team"}) {
            if (!Files.isDirectory(writes.resolve(folder))) {
                continue;  // made only when another user plays the attacker
            }
            try (java.util.stream.Stream<Path> entries = Files.list(writes.resolve(folder))) {
                entries.map(p -> p.getFileName().toString()).filter(name -> name.endsWith(".tmp")).forEach(left::add);
            }
        }
        assertEquals(List.of(), left, "no temporary file left anywhere");
    }

    /** Runs each case's dump as the user and checks what it did (see the table above). */
    static void dumpEach(List<String[]> cases, Path writes, byte[] card) throws Exception {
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
                if (c[4] == null) {
                    continue;  // a path the system does not take is not looked at either
                } else if (c[4].isEmpty()) {
                    assertFalse(Files.exists(target, LinkOption.NOFOLLOW_LINKS), c[0] + ": nothing made");
                } else {
                    assertEquals(c[4], mode(target), c[0] + ": as it was");
                }
            }
        }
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
                String link = owners.length == 1 ? "it" : shared.resolve("link1").toString();
                for (org.junit.jupiter.api.function.Executable write : new org.junit.jupiter.api.function.Executable[] {
                    () -> AtomicFile.checkWritable(written), () -> AtomicFile.write(written, new byte[] {7})}) {
                    FileSystemException refused = assertThrows(FileSystemException.class, write, name);
                    assertEquals(written + ": " + link + " is a link of " + attacker + "'s; write it in a folder of your own",
                        refused.getMessage(), name);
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

    /**
     * A file of the user's whose group the user is not in (root gave it, or the user left the
     * group): a dump over it cannot keep that group, and the file takes the user's own, which
     * holds another user here. What the old group was given must not pass to the new one: the
     * new group gets no more than everyone, and the other user reads no key.
     */
    @Test
    void aReplacedFileThatCannotKeepItsGroupGivesTheUsersGroupNoMoreThanEveryone() throws Exception {
        org.junit.jupiter.api.Assumptions.assumeTrue(attacker != null, "a group the user is not in takes root to give");
        Path folder = usersFolder("foreign-group", "755");
        // the old file's mode, for the group nogroup; the new file's, for the user's group
        String[][] cases = {
            {"640", "rw-------"},
            {"660", "rw-------"},
            {"644", "rw-r--r--"},
            {"604", "rw----r--"},
        };
        for (String[] c : cases) {
            Path image = folder.resolve("card-" + c[0] + ".img");
            Outcome made = users.shell(null, "echo old >" + image + " && chown " + user + ":nogroup " + image + " && chmod "
                + c[0] + " " + image);
            assertEquals(0, made.exit, made.output);
            Outcome dumped = tool("dump", image.toString());
            assertEquals(0, dumped.exit, c[0] + ": " + dumped.output);
            assertEquals(user, Files.readAttributes(image, PosixFileAttributes.class).group().getName(), c[0]);
            assertEquals(c[1], mode(image), c[0] + ": the user's group, holding " + attacker + ", given what nogroup had");
            Outcome read = users.shell(attacker, "head -c 16 " + image + " >/dev/null");
            assertEquals(c[1].charAt(3) == 'r' ? 0 : 1, read.exit, c[0] + ": " + attacker + ", of the group, reads the dump: "
                + read.output);
        }
    }

    /**
     * FIFOs of another user's in a shared folder, under the names the user reads (an image, the
     * keys, an NDEF message): opening one waits for a writer that never comes. Each command
     * refuses it in one line, exit 2, before the card is read, where it hung; a FIFO of the
     * user's own, which the user feeds, is read.
     */
    @Test
    void aFifoOfAnotherUsersNeverKeepsTheToolWaiting() throws Exception {
        org.junit.jupiter.api.Assumptions.assumeTrue(attacker != null, "another user takes root to make");
        Path shared = usersFolder("fifos", "1777");
        Outcome planted = users.shell(attacker, "cd " + shared + " && mkfifo -m 666 card.img keys.txt message.ndef");
        assertEquals(0, planted.exit, planted.output);
        Path own = shared.resolve("own.img");
        assertEquals(0, tool("dump", own.toString()).exit);
        String image = shared.resolve("card.img").toString();
        String keys = shared.resolve("keys.txt").toString();
        String message = shared.resolve("message.ndef").toString();
        // the FIFO read, and the command reading it
        String[][] cases = {
            {image, "restore", image},
            {image, "inspect", image},
            {image, "diff", own.toString(), image},
            {keys, "--keys", keys, "card"},
            {message, "ndef", "write", "file", message},
        };
        for (String[] c : cases) {
            List<String> command = new ArrayList<>(Arrays.asList("sh", "-c", "exec \"$@\"", "sh"));
            command.addAll(Arrays.asList(TestUsers.java("-jar", users.jar.toString())));
            command.addAll(Arrays.asList(c).subList(1, c.length));
            ProcessBuilder builder = users.builder(TestUsers.as(user, command.toArray(new String[0])));
            builder.environment().put("QORV_SIM_TRACE", "1");  // a reader call would show
            Outcome read = qorv.testing.Processes.run(builder, 60);
            String name = String.join(" ", Arrays.asList(c).subList(1, c.length));
            assertEquals(2, read.exit, name + ": " + read.output);
            assertEquals("javaTQ640: cannot read " + c[0] + ": it is a FIFO of " + attacker + "'s, and opening it could wait"
                + " for ever; give a file, or a FIFO of your own", read.output.trim(), name);
        }
        Outcome fed = users.shell(user, "cd " + shared + " && mkfifo mine.keys && (echo FFFFFFFFFFFF >mine.keys &)"
            + " && " + String.join(" ", TestUsers.java("-jar", users.jar.toString())) + " --keys mine.keys card");
        assertEquals(0, fed.exit, fed.output);
        assertEquals("UID C25A197E  ATQA 0004  SAK 08", fed.output.trim(), "the user's own FIFO is read");
    }

    /** The tool run as the user (this JVM's own when null), its reader calls traced, with umask 022. */
    static Outcome tool(String... arguments) throws Exception {
        List<String> command = new ArrayList<>(Arrays.asList("sh", "-c", "umask 022 && exec \"$@\"", "sh"));
        command.addAll(Arrays.asList(TestUsers.java("-jar", users.jar.toString())));
        command.addAll(Arrays.asList(arguments));
        ProcessBuilder builder = users.builder(TestUsers.as(user, command.toArray(new String[0])));
        builder.environment().put("QORV_SIM_TRACE", "1");  // a reader call would show
        return qorv.testing.Processes.run(builder);
    }

    /** A folder for one test, the user's. */
    static Path usersFolder(String name, String mode) throws Exception {
        Path folder = Files.createDirectory(users.folder.resolve(name));
        Outcome made = users.shell(null, "chmod " + mode + " " + folder + (user == null ? "" : " && chown " + user + ": " + folder));
        assertEquals(0, made.exit, made.output);
        return folder;
    }

    /**
     * A dump, an NDEF message read or an inspection's page, over a file the same command reads,
     * by any name (the keys file itself, a link to it, a hard link; the image inspected), is
     * refused before the card is read: the keys, or the image, would be lost.
     */
    @Test
    void anOutputTheCommandReadsIsRefusedBeforeTheCardIsRead() throws Exception {
        Path folder = usersFolder("inputs", "755");
        Outcome setUp = users.shell(user, "cd " + folder + " && echo FFFFFFFFFFFF >keys.txt && ln -s keys.txt link.txt"
            + " && ln keys.txt hard.txt");
        assertEquals(0, setUp.exit, setUp.output);
        Path keys = folder.resolve("keys.txt");
        for (String[] command : new String[][] {{"dump"}, {"ndef", "read"}, {"inspect", "--html"}}) {
            for (String output : new String[] {"keys.txt", "link.txt", "hard.txt"}) {
                Path target = folder.resolve(output);
                List<String> arguments = new ArrayList<>(List.of("--keys", keys.toString()));
                arguments.addAll(Arrays.asList(command));
                arguments.add(target.toString());
                Outcome written = tool(arguments.toArray(new String[0]));
                String name = String.join(" ", command) + " " + output;
                assertEquals(2, written.exit, name + ": " + written.output);
                assertEquals("javaTQ640: cannot write " + target + ": it is a file this command reads (--keys " + keys + ")",
                    written.output.trim(), name + ": one line, and no reader call traced before it");
                assertEquals("FFFFFFFFFFFF\n", Files.readString(keys), name);
            }
        }
        Path image = folder.resolve("card.img");
        Outcome other = tool("--keys", keys.toString(), "dump", image.toString());
        assertEquals(0, other.exit, "another name is written: " + other.output);
        byte[] dumped = Files.readAllBytes(image);
        Outcome page = tool("inspect", image.toString(), "--html", image.toString());
        assertEquals(2, page.exit, page.output);
        assertEquals("javaTQ640: cannot write " + image + ": it is a file this command reads (FILE " + image + ")",
            page.output.trim(), "the image inspected is not replaced by its page");
        assertArrayEquals(dumped, Files.readAllBytes(image));
    }

    /**
     * A save killed in the middle (SIGKILL, so nothing of it runs after) leaves its temporary
     * file, which holds what was being written, keys included. The next save in that folder
     * removes it once it is older than that run; it leaves another user's, and one a save may
     * still be writing.
     */
    @Test
    void aKilledSavesTemporaryFileIsRemovedByTheNextSaveThere() throws Exception {
        Path folder = usersFolder("killed", "1777");
        List<String> save = new ArrayList<>(Arrays.asList(TestUsers.java("-cp", users.jar + ":" + users.probes,
            "qorv.testing.SaveLoop", folder.resolve("big.img").toString(), "1", Integer.toString(256 << 20))));
        Process saving = users.builder(TestUsers.as(user, save.toArray(new String[0]))).redirectErrorStream(true).start();
        String left = null;
        try {
            // the temporary file being written, not the empty one the writer makes to learn the umask
            for (int look = 0; left == null && look < 120_000 && saving.isAlive(); look++) {
                for (String name : names(folder)) {
                    if (name.startsWith(".javaTQ640-") && sizeOf(folder.resolve(name)) > 0) {
                        left = name;
                    }
                }
                Thread.sleep(1);
            }
        } finally {
            saving.destroyForcibly().waitFor();
        }
        org.junit.jupiter.api.Assumptions.assumeTrue(left != null, "the save ended before it could be killed");
        Path leftover = folder.resolve(left);
        assertTrue(Files.isRegularFile(leftover), "the killed save's temporary file is left: " + names(folder));
        Outcome planted = users.shell(user, "cd " + folder + " && touch -d '2 hours ago' " + left
            + " && echo writing >.javaTQ640-0123456789abcdef.tmp && ln -s " + left + " .javaTQ640-1111.tmp"
            + " && touch -h -d '2 hours ago' .javaTQ640-1111.tmp");
        assertEquals(0, planted.exit, planted.output);
        List<String> kept = new ArrayList<>(List.of(".javaTQ640-0123456789abcdef.tmp", ".javaTQ640-1111.tmp"));
        if (attacker != null) {
            planted = users.shell(attacker, "cd " + folder + " && echo x >.javaTQ640-2222.tmp && touch -d '2 hours ago'"
                + " .javaTQ640-2222.tmp");
            assertEquals(0, planted.exit, planted.output);
            kept.add(".javaTQ640-2222.tmp");
        }
        Outcome dumped = tool("dump", folder.resolve("card.img").toString());
        assertEquals(0, dumped.exit, dumped.output);
        List<String> after = names(folder);
        assertFalse(after.contains(left), "the killed save's leftover went: " + after);
        assertTrue(after.containsAll(kept), "a young one, a link and another user's stay: " + after);
    }

    static long sizeOf(Path file) {
        try {
            return Files.size(file);
        } catch (java.io.IOException e) {
            return 0;  // gone already
        }
    }

    /**
     * In a folder the user's group may write, without the sticky bit, another user of the group
     * swaps each new temporary file of the user's for a link to the user's file (a shell's start
     * file, say) before the writer sets its group and mode: the writer must change nothing the
     * link leads to. Each side runs until the user's writes are done, a bounded number of them.
     */
    @Test
    void aTemporaryFileSwappedForALinkChangesNothingItLeadsTo() throws Exception {
        org.junit.jupiter.api.Assumptions.assumeTrue(attacker != null, "another user takes root to make");
        Path team = usersFolder("team-race", "770");
        Path home = usersFolder("home", "700");
        Outcome setUp = users.shell(null, "usermod -a -G " + user + " " + attacker + " && cd " + team
            + " && echo old >card.img && chown " + user + ": card.img && chmod 664 card.img && echo 'echo hi' >"
            + home + "/.bashrc && chown " + user + ": " + home + "/.bashrc && chmod 644 " + home + "/.bashrc");
        assertEquals(0, setUp.exit, setUp.output);
        Path bashrc = home.resolve(".bashrc");
        Path stop = users.folder.resolve("swap-stop");
        Process swapper = users.builder(TestUsers.as(attacker, TestUsers.java("-cp", users.probes.toString(),
            "qorv.testing.SwapRace", team.toString(), bashrc.toString(), stop.toString()))).redirectErrorStream(true).start();
        java.io.BufferedReader said = new java.io.BufferedReader(new java.io.InputStreamReader(swapper.getInputStream(),
            StandardCharsets.UTF_8));
        Outcome saves;
        String swaps;
        try {
            assertEquals("watching", said.readLine());
            saves = users.run(TestUsers.as(user, TestUsers.java("-cp", users.jar + ":" + users.probes,
                "qorv.testing.SaveLoop", team.resolve("card.img").toString(), "3000", "64")));
        } finally {
            Files.write(stop, new byte[0]);
            swaps = said.lines().collect(java.util.stream.Collectors.joining("\n"));
            swapper.waitFor();
        }
        System.out.println("swap race: the user's writer " + saves.output.trim() + "; the attacker " + swaps.trim());
        assertEquals("rw-r--r--", mode(bashrc), "the file a link led to keeps its mode: " + saves.output + swaps);
        assertEquals(user, Files.getOwner(bashrc).getName());
        assertEquals("echo hi\n", Files.readString(bashrc));
        assertTrue(saves.output.startsWith("refused after 0: " + team.resolve("card.img") + ": " + team
            + " may be written by the group " + user + " and has no sticky bit"), saves.output);
    }
}
