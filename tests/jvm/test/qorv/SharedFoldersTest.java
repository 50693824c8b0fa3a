package qorv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import qorv.testing.Processes.Outcome;
import qorv.testing.TestUsers;

/**
 * Another user of the machine plays the attacker in the folders the loader extracts into, against
 * a victim who runs JVMs on the jar there: two ordinary users made for the test (it needs root).
 * Whatever the attacker puts in a folder both may write, the victim's JVMs start and finish,
 * delete none of the victim's files and nothing of the attacker's, and still remove the victim's
 * own stale folders while keeping those of a live JVM.
 */
class SharedFoldersTest {
    static final Path BUILD = Paths.get(System.getProperty("test.build"));
    static final Path PROBES = Paths.get(System.getProperty("test.classes"));

    /** Seconds after which a JVM of the victim's is taken to hang: no timing is asserted. */
    static final int HANG = 120;

    static TestUsers users;
    static String victim;
    static String attacker;

    @BeforeAll
    static void makeUsers() throws Exception {
        Assumptions.assumeTrue(TestUsers.root(), "making a victim and an attacker needs root (useradd, setpriv)");
        users = new TestUsers(BUILD, PROBES);
        victim = users.make("v");
        attacker = users.make("a");
        // The victim's group holds the attacker, as a group named after its user may.
        shell(null, "usermod -a -G " + victim + " " + attacker);
    }

    @AfterAll
    static void removeUsers() throws Exception {
        if (users != null) {
            users.remove();
        }
    }

    /** Runs a script as {@code user}; the test fails if the script does. */
    static void shell(String user, String script) throws Exception {
        Outcome outcome = users.shell(user, script);
        assertEquals(0, outcome.exit, script + ": " + outcome.output);
    }

    /** A JVM of the victim's, extracting into {@code base}. */
    static List<String> victimJava(Path base, String... arguments) {
        List<String> java = new ArrayList<>(List.of(TestUsers.java("-Djavatq640.tmpdir=" + base,
            "-Djava.io.tmpdir=" + base)));
        java.addAll(List.of(arguments));
        return TestUsers.as(victim, java.toArray(new String[0]));
    }

    static Outcome run(List<String> command) throws Exception {
        return qorv.testing.Processes.run(users.builder(command), HANG);
    }

    static List<String> entries(Path folder) throws Exception {
        try (Stream<Path> entries = Files.list(folder)) {
            return entries.map(entry -> entry.getFileName().toString()).sorted().collect(Collectors.toList());
        }
    }

    @Test
    void nothingAnotherUserPutsInASharedFolderMakesTheLoaderDeleteHangOrLoseAnything() throws Exception {
        Path base = users.folder.resolve("shared");
        Path files = users.folder.resolve("victim-files");
        Path cache = base.resolve("javaTQ640.cache-" + victim);
        // A folder everyone may write, with the sticky bit as /tmp has (without it the loader
        // extracts nothing there: anyone could rename its folders).
        shell(null, "mkdir -m 1777 " + base + " && mkdir -m 700 " + files + " && cd " + files
            + " && echo one >a && echo two >b && echo three >c && chown -R " + victim + ": .");
        Outcome first = run(victimJava(base, "-cp", users.jar.toString(), "qorv.examples.ReaderExample"));
        assertEquals(0, first.exit, first.output);

        // The victim's own leftovers in its cache: folders of dead JVMs, and two it cannot judge.
        shell(victim, "cd " + cache + " && for f in dead1 dead2 fifo locked older; do mkdir javaTQ640-$f;"
            + " echo x >javaTQ640-$f/libjavaTQ640.so; done && for f in dead1 dead2 locked; do touch javaTQ640-$f/.lock;"
            + " done && mkfifo javaTQ640-fifo/.lock && chmod 000 javaTQ640-locked/.lock"
            + " && touch -d '2 hours ago' javaTQ640-*");
        // The attacker's, in the shared folder: a FIFO lock, a lock the victim cannot open, a
        // link to the victim's files where a folder of its own was.
        shell(attacker, "cd " + base + " && mkdir javaTQ640-zz javaTQ640-nope javaTQ640-mine && mkfifo -m 666 javaTQ640-zz/.lock"
            + " && touch javaTQ640-nope/.lock javaTQ640-mine/.lock && chmod 000 javaTQ640-nope/.lock"
            + " && ln -s " + files + " javaTQ640-swap && touch -h -d '2 hours ago' javaTQ640-*");
        List<String> attackers = entries(base);

        // A live JVM of the victim's that has swept the cache while holding folders there.
        Process live = users.builder(victimJava(base, "-cp", users.probes.toString(), "qorv.testing.SelfSweepProbe",
            users.jar.toString())).redirectErrorStream(true).start();
        try {
            BufferedReader said = new BufferedReader(new InputStreamReader(live.getInputStream(), StandardCharsets.UTF_8));
            List<Path> held = new ArrayList<>();
            String line = CompletableFuture.supplyAsync(() -> readUntilSwept(said, held)).get(HANG, TimeUnit.SECONDS);
            assertEquals("swept", line, "the live JVM's own sweep ended: " + held);
            assertFalse(held.isEmpty(), "the live JVM holds a private copy in the cache");

            // Another JVM of the victim's, whose second class loader's copy sweeps the cache.
            Outcome other = run(victimJava(base, "-cp", users.probes.toString(), "qorv.testing.ClassLoaderProbe",
                users.jar.toString()));
            assertEquals("loader 1: qo_init 1\nloader 2: qo_init 2", other.output.trim());

            for (Path folder : held) {
                assertTrue(Files.isDirectory(folder), "a live JVM's folder is kept: " + folder);
            }
            try (OutputStream input = live.getOutputStream()) {
                input.write('\n');
            }
            String rest = CompletableFuture.supplyAsync(() -> readAll(said)).get(HANG, TimeUnit.SECONDS);
            assertTrue(live.waitFor(HANG, TimeUnit.SECONDS));
            assertEquals(0, live.exitValue(), rest);
            assertEquals("loader 1: qo_init 1\nloader 2: qo_init 2\nloader 3: qo_init 3", rest.trim(),
                "the live JVM's copies still serve it");
        } finally {
            live.destroyForcibly().waitFor();
        }

        assertEquals(List.of("a", "b", "c"), entries(files), "the victim's files are all there");
        assertEquals("one\n", Files.readString(files.resolve("a")));
        assertEquals(attackers, entries(base), "nothing in the shared folder was judged or removed");
        assertTrue(Files.isSymbolicLink(base.resolve("javaTQ640-swap")));
        List<String> left = entries(cache).stream().filter(name -> name.startsWith("javaTQ640-"))
            .collect(Collectors.toList());
        assertEquals(List.of("javaTQ640-fifo", "javaTQ640-locked"), left,
            "the victim's stale folders went; the two it could not judge stayed; its JVMs removed theirs at exit");
    }

    static String readUntilSwept(BufferedReader said, List<Path> held) {
        try {
            for (String line; (line = said.readLine()) != null; ) {
                if (line.startsWith("held ")) {
                    held.add(Paths.get(line.substring(5)));
                } else {
                    return line;
                }
            }
            return null;
        } catch (java.io.IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
    }

    static String readAll(BufferedReader said) {
        return said.lines().collect(Collectors.joining("\n"));
    }

    /**
     * A user the system has no name for (as in many containers, where user.name is "?") knows
     * its cache folder as its own all the same: its JVMs keep their copies there, rather than
     * extract privately at every start.
     */
    @Test
    void aUserWithoutANameKeepsItsCopiesInItsCache() throws Exception {
        int uid = 54321;
        while (users.run(List.of("getent", "passwd", Integer.toString(uid))).exit == 0) {
            uid++;
        }
        Path base = Files.createDirectory(users.folder.resolve("shared-nameless"));
        shell(null, "chmod 1777 " + base);
        List<String> java = new ArrayList<>(List.of("setpriv", "--reuid=" + uid, "--regid=" + uid, "--clear-groups", "--"));
        java.addAll(List.of(TestUsers.java("-Djavatq640.tmpdir=" + base, "-Djava.io.tmpdir=" + base, "-cp",
            users.jar.toString(), "qorv.examples.ReaderExample")));
        Outcome ran = run(java);
        assertEquals(0, ran.exit, ran.output);
        Path cache = base.resolve("javaTQ640.cache-_");
        List<String> copies = new ArrayList<>();
        try (Stream<Path> files = Files.walk(cache)) {
            files.filter(Files::isRegularFile).forEach(file -> copies.add(cache.relativize(file).getFileName().toString()));
        }
        assertEquals(List.of("libjavaTQ640.so"), copies, "the bridge kept in the cache");
        assertEquals(Integer.valueOf(uid), Files.getAttribute(cache, "unix:uid"));
    }

    @Test
    void aCacheFolderAnotherUserMadeIsNeitherUsedNorSwept() throws Exception {
        Path files = users.folder.resolve("victim-own");
        shell(null, "mkdir -m 700 " + files + " && echo one >" + files + "/a && chown -R " + victim + ": " + files);
        for (String made : new String[] {"mkdir -m 777 javaTQ640.cache-" + victim, "ln -s " + files + " javaTQ640.cache-" + victim}) {
            Path base = Files.createDirectory(users.folder.resolve("shared-" + made.charAt(0)));
            shell(null, "chmod 1777 " + base);
            shell(attacker, "cd " + base + " && " + made + " && mkdir javaTQ640-zz && mkfifo -m 666 javaTQ640-zz/.lock"
                + " && touch -h -d '2 hours ago' javaTQ640-zz javaTQ640.cache-" + victim);
            List<String> attackers = entries(base);
            Outcome run = run(victimJava(base, "-cp", users.probes.toString(), "qorv.testing.ClassLoaderProbe",
                users.jar.toString()));
            assertEquals("loader 1: qo_init 1\nloader 2: qo_init 2", run.output.trim(), made);
            assertEquals(attackers, entries(base), made + ": the victim's fresh folders went at exit, nothing else");
            Path cache = base.resolve("javaTQ640.cache-" + victim);
            if (Files.isDirectory(cache, LinkOption.NOFOLLOW_LINKS)) {
                assertEquals(List.of(), entries(cache), made + ": nothing put in a folder the attacker may change");
            }
            assertEquals(List.of("a"), entries(files), made + ": the link's target untouched");
        }
    }

    /** A folder made as root, with {@code mode} and owner {@code owner} ("" for root's). */
    static Path folder(String name, String mode, String owner) throws Exception {
        Path folder = users.folder.resolve(name);
        shell(null, "mkdir -m " + mode + " " + folder + (owner.isEmpty() ? "" : " && chown " + owner + ": " + folder));
        return folder;
    }

    /** A folder of the victim's alone, to extract into. */
    static Path victimBase(String name) throws Exception {
        return folder(name, "700", victim);
    }

    /**
     * A jar kept where others may write, on a machine without a reader library of its own: the
     * loader takes the reader library beside the jar only from ground of the user's own. One
     * another user put there, or could change, would run as the user: it is not loaded, and the
     * error says which file, why and what to do.
     */
    @Test
    void theReaderLibraryBesideTheJarIsLoadedOnlyWhereNoOtherUserCouldHavePutIt() throws Exception {
        Path base = victimBase("beside-base");
        // the jar's folder: its mode and owner ("" root); the library's owner and mode; what the victim's JVM says
        String[][] cases = {
            {"1777", "", attacker, "644", "it belongs to " + attacker},
            {"1777", "", victim, "644", null},
            {"755", "", victim, "666", "it may be written by every user"},
            {"775", victim, victim, "644", "FOLDER may be written by the group " + victim + " and has no sticky bit"},
        };
        for (int i = 0; i < cases.length; i++) {
            String[] c = cases[i];
            Path folder = folder("beside-" + i, c[0], c[1]);
            Path library = folder.resolve("libqorv32.so");
            shell(null, "cp " + users.jar + " " + folder + " && cp " + users.folder.resolve("libqorv32.so") + " " + library
                + " && chown " + c[2] + ": " + library + " && chmod " + c[3] + " " + library);
            String name = c[0] + " " + c[1] + ", a library of " + c[2] + "'s, " + c[3];
            Outcome card = run(victimJava(base, "-jar", folder.resolve("javaTQ640.jar").toString(), "card"));
            if (c[4] == null) {
                assertEquals("UID C25A197E  ATQA 0004  SAK 08", card.output.trim(), name);
                continue;
            }
            assertEquals(1, card.exit, name + ": " + card.output);
            assertTrue(card.output.contains("tried " + library + ": not loaded: " + c[4].replace("FOLDER", folder.toString())
                + "; move the jar out of " + folder + ", or name the reader library with -Djavatq640.reader=PATH"),
                name + ": " + card.output);
        }
    }

    /**
     * The folder named by javatq640.tmpdir, not there yet, in a folder all may write (sticky, as
     * /tmp): another user keeps making a folder of its own at that name and renaming it away.
     * Each victim JVM either makes the folder its own and extracts there, or refuses the
     * attacker's; none ever extracts into a folder of the attacker's. Between the victim's runs
     * its folder is removed, so that every run meets the race.
     */
    @Test
    void aTmpdirNotThereYetIsNeverOneAnotherUserRacesIn() throws Exception {
        Path shared = folder("race", "1777", "");
        Path name = shared.resolve("jtq");
        Path stop = users.folder.resolve("race-stop");
        Process racer = users.builder(TestUsers.as(attacker, TestUsers.java("-cp", users.probes.toString(),
            "qorv.testing.RenameRace", name.toString(), stop.toString()))).redirectErrorStream(true).start();
        BufferedReader said = new BufferedReader(new InputStreamReader(racer.getInputStream(), StandardCharsets.UTF_8));
        int tries = 12;
        int served = 0;
        String ended;
        try {
            assertEquals("racing", said.readLine());
            for (int i = 0; i < tries; i++) {
                Outcome run = run(victimJava(name, "-cp", users.jar.toString(), "qorv.examples.ReaderExample"));
                if (run.exit == 0) {
                    served++;
                } else {
                    assertTrue(run.output.contains("cannot extract into " + name + ": it belongs to " + attacker)
                        || run.output.contains("cannot extract into " + name + ": it keeps being made and removed by"
                        + " someone else"), run.output);
                }
                shell(null, "if [ \"$(stat -c %U " + name + " 2>/dev/null)\" = " + victim + " ]; then rm -rf " + name + "; fi");
            }
        } finally {
            Files.write(stop, new byte[0]);
            ended = CompletableFuture.supplyAsync(() -> readAll(said)).get(HANG, TimeUnit.SECONDS);
            racer.waitFor(HANG, TimeUnit.SECONDS);
        }
        System.out.println("tmpdir race: " + tries + " runs of the victim's, " + served + " served from a folder of its own;"
            + " the attacker " + ended.trim());
        assertTrue(ended.trim().matches("made [0-9]+, caught 0"), "nothing of the victim's in the attacker's folders: " + ended);
        assertTrue(List.of("jtq", "jtq-away").containsAll(entries(shared)), "no folder caught: " + entries(shared));

        // A folder of the victim's that its group may write, the group holding the attacker.
        Path grouped = folder("grouped", "770", victim);
        Outcome refused = run(victimJava(grouped, "-cp", users.jar.toString(), "qorv.examples.ReaderExample"));
        assertTrue(refused.exit != 0 && refused.output.contains("cannot extract into " + grouped + ": it may be written by"
            + " the group " + victim + " and has no sticky bit, so another user could put a library of theirs in the"
            + " place of ours before it loads"), refused.output);
        assertEquals(List.of(), entries(grouped), "nothing made there");
    }

    /**
     * Another user listening first on the ports the pcsc command serves (vpcd not started yet,
     * or stopped): the command serves it nothing and says who listens there.
     */
    @Test
    void thePcscCommandServesNoListenerOfAnotherUsers() throws Exception {
        int port = -1;
        for (int attempt = 0; port < 0 && attempt < 20; attempt++) {  // two free ports in a row, freed for the attacker
            try (ServerSocket first = new ServerSocket(0, 1, InetAddress.getLoopbackAddress());
                 ServerSocket second = new ServerSocket(first.getLocalPort() + 1, 1, InetAddress.getLoopbackAddress())) {
                port = second.getLocalPort() - 1;
            } catch (java.io.IOException taken) {
                port = -1;
            }
        }
        Process squatter = users.builder(TestUsers.as(attacker, TestUsers.java("-cp", users.jar + ":" + users.probes,
            "qorv.testing.PortSquatter", Integer.toString(port), "8"))).redirectErrorStream(true).start();
        BufferedReader heard = new BufferedReader(new InputStreamReader(squatter.getInputStream(), StandardCharsets.UTF_8));
        Path said = users.folder.resolve("pcsc-said");
        Process pcsc = null;
        try {
            assertEquals("listening", heard.readLine());
            pcsc = users.builder(victimJava(victimBase("pcsc-base"), "-jar", users.jar.toString(), "--simulator", "pcsc",
                "--vpcd", "127.0.0.1:" + port)).redirectErrorStream(true).redirectOutput(said.toFile()).start();
            String squatted = CompletableFuture.supplyAsync(() -> readAll(heard)).get(HANG, TimeUnit.SECONDS);
            assertEquals("connections 0", squatted.trim(), "the attacker's listener was served");
        } finally {
            squatter.destroyForcibly().waitFor();
            if (pcsc != null) {
                pcsc.destroyForcibly().waitFor();
            }
        }
        String output = Files.readString(said);
        assertTrue(output.contains("serving vpcd at 127.0.0.1:" + port + " (memory card) and 127.0.0.1:" + (port + 1)
            + " (CPU card), if root or you listen there"), output);
        for (String slot : new String[] {"contactless slot: 127.0.0.1:" + port, "contact slot: 127.0.0.1:" + (port + 1)}) {
            assertTrue(output.contains(slot + " is listened on by " + attacker + " (uid "), output);
        }
    }
}
