package qorv;

import java.io.IOException;
import java.io.InputStream;
import java.io.RandomAccessFile;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.zip.ZipFile;

import qorv.internal.AtomicFile;
import qorv.internal.FileReasons;
import qorv.internal.OwnGround;

/**
 * Loads the native bridge: from {@code java.library.path} first; otherwise the copy for this
 * platform inside the jar, extracted once into a cache of this user's and then reused (see
 * {@link ExtractionCache}), or into a private temporary folder. A reader library named by
 * {@code javatq640.reader} (a path, or "simulator" for the simulated reader in the jar) is loaded
 * before the bridge, so that the bridge's dependency resolves to it; failing that, one beside
 * the jar is used when the system has none and no other user could have put it there (see
 * {@link OwnGround}). Each class loader gets a bridge of its own (the JVM ties a library file to
 * one class loader). When nothing works, the error names the platform,
 * every path tried and why, and what to mend.
 */
final class NativeLoader {
    static final String READER_PROPERTY = "javatq640.reader";
    static final String TMPDIR_PROPERTY = "javatq640.tmpdir";
    /** The value of {@code javatq640.reader} that asks for the simulated reader in the jar. */
    static final String SIMULATOR = "simulator";
    static final String ALLOW_MISMATCH_PROPERTY = "javatq640.allowVersionMismatch";
    static final String MARKER = "JAVATQ640-BRIDGE-VERSION:";

    /** The bridge and reader library files this class loader loaded, once it has. */
    static volatile Path loadedBridge;
    static volatile Path loadedReader;
    /** The simulated reader's control library this class loader loaded, once it has. */
    static volatile Path loadedControl;
    /** Whether the bridge is loaded, so that a second load does nothing. */
    private static boolean bridgeLoaded;
    /** Why the bridge could not be loaded, once it could not: {@link JavaTQ640} never loads after that. */
    private static UnsatisfiedLinkError failedLoad;
    static final String[] SHIPPED = {"linux-x86", "linux-x86_64", "windows-x86", "windows-x86_64"};

    private NativeLoader() {
    }

    /** What the loader found out about one way of loading. */
    static final class Attempt {
        final String what;
        final Path file;  // the library file tried, if the attempt named one
        final String reason;

        Attempt(String what, Path file, String reason) {
            this.what = what;
            this.file = file;
            this.reason = reason;
        }
    }

    /** This JVM's platform, as the jar's resources name it, or null for one not shipped. */
    static String platform(String osName, String osArch) {
        String os = osName.toLowerCase(Locale.ROOT);
        String arch = osArch.toLowerCase(Locale.ROOT);
        String family = os.startsWith("windows") ? "windows" : os.startsWith("linux") ? "linux" : null;
        String cpu = arch.equals("amd64") || arch.equals("x86_64") ? "x86_64"
            : arch.matches("x86|i[3-6]86") ? "x86" : null;
        if (family == null || cpu == null) {
            return null;
        }
        String platform = family + "-" + cpu;
        for (String shipped : SHIPPED) {
            if (shipped.equals(platform)) {
                return platform;
            }
        }
        return null;
    }

    static String bridgeFileName(String platform) {
        return platform.startsWith("windows") ? "javaTQ640.dll" : "libjavaTQ640.so";
    }

    static String controlFileName(String platform) {
        return platform.startsWith("windows") ? "javaTQ640sim.dll" : "libjavaTQ640sim.so";
    }

    static String readerFileName(String osName) {
        return osName.toLowerCase(Locale.ROOT).startsWith("windows") ? "QORV32.dll" : "libqorv32.so";
    }

    /** The word size a native library was built for, read from its header: 32, 64, or 0. */
    static int wordSize(Path library) {
        try (RandomAccessFile file = new RandomAccessFile(library.toFile(), "r")) {
            byte[] start = new byte[64];
            file.readFully(start);
            if (start[0] == 0x7F && start[1] == 'E' && start[2] == 'L' && start[3] == 'F') {
                return start[4] == 1 ? 32 : start[4] == 2 ? 64 : 0;
            }
            if (start[0] == 'M' && start[1] == 'Z') {
                int header = (start[60] & 0xFF) | (start[61] & 0xFF) << 8 | (start[62] & 0xFF) << 16
                    | (start[63] & 0xFF) << 24;
                file.seek(header + 4L);
                int machine = file.read() | file.read() << 8;
                return machine == 0x014C ? 32 : machine == 0x8664 ? 64 : 0;
            }
        } catch (IOException | RuntimeException e) {
            return 0;
        }
        return 0;
    }

    /** The system a native library was built for, read from its header: "Windows", "Linux" (ELF), or null. */
    static String builtFor(Path library) {
        try (InputStream in = Files.newInputStream(library)) {
            byte[] start = new byte[4];
            int read = in.read(start);
            if (read == 4 && start[0] == 0x7F && start[1] == 'E' && start[2] == 'L' && start[3] == 'F') {
                return "Linux";
            }
            return read >= 2 && start[0] == 'M' && start[1] == 'Z' ? "Windows" : null;
        } catch (IOException | RuntimeException e) {
            return null;
        }
    }

    /**
     * Whether {@code value} looks like a misspelling of {@code word}: a letter or two off, or
     * another case, with no folder in it.
     */
    static boolean nearMiss(String value, String word) {
        if (value.equals(word) || value.contains("/") || value.contains("\\")) {
            return false;
        }
        String a = value.toLowerCase(Locale.ROOT);
        // Edit distance, one row at a time.
        int[] previous = new int[word.length() + 1];
        for (int j = 0; j <= word.length(); j++) {
            previous[j] = j;
        }
        for (int i = 1; i <= a.length(); i++) {
            int[] current = new int[word.length() + 1];
            current[0] = i;
            for (int j = 1; j <= word.length(); j++) {
                int substitution = previous[j - 1] + (a.charAt(i - 1) == word.charAt(j - 1) ? 0 : 1);
                current[j] = Math.min(substitution, Math.min(previous[j], current[j - 1]) + 1);
            }
            previous = current;
        }
        return previous[word.length()] <= 2;
    }

    /** The version a bridge file carries, read from the file without loading it; null if none. */
    static String bridgeVersion(Path bridge) {
        byte[] bytes;
        try {
            bytes = Files.readAllBytes(bridge);
        } catch (IOException | RuntimeException e) {
            return null;
        }
        byte[] marker = MARKER.getBytes(StandardCharsets.US_ASCII);
        search:
        for (int i = 0; i + marker.length <= bytes.length; i++) {
            for (int j = 0; j < marker.length; j++) {
                if (bytes[i + j] != marker[j]) {
                    continue search;
                }
            }
            int end = i + marker.length;
            while (end < bytes.length && bytes[end] > 0x20 && bytes[end] < 0x7F) {
                end++;
            }
            return new String(bytes, i + marker.length, end - i - marker.length, StandardCharsets.US_ASCII);
        }
        return null;
    }

    /** Where these classes were loaded from, for messages. */
    static String classesLocation() {
        try {
            return String.valueOf(Paths.get(NativeLoader.class.getProtectionDomain().getCodeSource().getLocation().toURI()));
        } catch (URISyntaxException | RuntimeException e) {
            return "these classes";
        }
    }

    interface Loading {
        void load(String path);
    }

    static synchronized void load() {
        if (!bridgeLoaded) {
            try {
                newRun().run();
            } catch (UnsatisfiedLinkError e) {
                failedLoad = e;
                throw e;
            }
            bridgeLoaded = true;
        }
    }

    private static Run newRun() {
        return new NativeLoader.Run(System.getProperty("os.name"), System.getProperty("os.arch"),
            System.getProperty("sun.arch.data.model", "?"), System::load, System::loadLibrary);
    }

    /**
     * Loads {@link SimulatorControl}'s native side, after the bridge. A bridge not loaded yet is
     * loaded over the jar's simulated reader when no reader library is named and no bridge is on
     * java.library.path (whose reader library the system finds beside it); {@link JavaTQ640} is
     * initialised outside this class's lock, which its own initialisation takes.
     */
    static void loadSimulatorControl() {
        synchronized (NativeLoader.class) {
            if (failedLoad != null) {
                throw kitAfterAFailedLoad(failedLoad);
            }
            if (!bridgeLoaded && System.getProperty(READER_PROPERTY) == null
                && Run.onLibraryPath(System.mapLibraryName("javaTQ640")) == null) {
                Run run = newRun();
                run.reader = SIMULATOR;
                run.run();
                bridgeLoaded = true;
            }
        }
        new JavaTQ640();
        synchronized (NativeLoader.class) {
            if (loadedControl == null) {
                newRun().runControl();
            }
        }
    }

    /**
     * Why the test kit cannot drive the simulated reader once {@link JavaTQ640} failed to load in
     * this JVM: the JVM never initialises a class again whose initialisation failed, whatever the
     * kit loads now. With no reader library named, that is a program that used the library (opened
     * a reader, say) before any test used the kit, which is what chooses the simulated reader then.
     */
    static UnsatisfiedLinkError kitAfterAFailedLoad(UnsatisfiedLinkError earlier) {
        String why = System.getProperty(READER_PROPERTY) == null
            ? "the library was used earlier in this JVM (a reader opened, say), before the kit's first use, with no"
                + " reader library named, and none could be loaded then; the library's classes stay unloaded for the"
                + " JVM's life, whatever the kit loads now: run the tests with -Djavatq640.reader=simulator (Maven:"
                + " surefire's argLine), so that the order they run in does not matter"
            : "the reader library named by -D" + READER_PROPERTY + " could not be loaded earlier in this JVM";
        UnsatisfiedLinkError error = new UnsatisfiedLinkError("javaTQ640: the test kit cannot drive the simulated"
            + " reader: " + why + " (the earlier failure: " + firstLine(earlier.getMessage()) + ")");
        error.initCause(earlier);
        return error;
    }

    private static String firstLine(String text) {
        String line = String.valueOf(text);
        int end = line.indexOf('\n');
        return end < 0 ? line : line.substring(0, end);
    }

    /** One attempt to load, with the way of loading given, so that it can be tested. */
    static final class Run {
        final String osName;
        final String osArch;
        final String dataModel;
        final Loading loadFile;
        final Loading loadLibrary;
        final List<Attempt> attempts = new ArrayList<>();
        String reader = System.getProperty(READER_PROPERTY);  // the reader library to load first, if any
        Path folder;  // where this run extracts, once it has
        Path checkedBase;  // the extraction base, once judged

        Run(String osName, String osArch, String dataModel, Loading loadFile, Loading loadLibrary) {
            this.osName = osName;
            this.osArch = osArch;
            this.dataModel = dataModel;
            this.loadFile = loadFile;
            this.loadLibrary = loadLibrary;
        }

        boolean tryLoad(String what, Path file, Runnable loading) {
            try {
                loading.run();
                return true;
            } catch (UnsatisfiedLinkError | SecurityException e) {
                attempts.add(new Attempt(what, file, String.valueOf(e.getMessage())));
                return false;
            }
        }

        boolean tryFile(Path file) {
            return tryLoad(file.toString(), file, () -> loadFile.load(file.toString()));
        }

        /** Why a bridge file must not be loaded (another version), or null to load it. */
        String versionRefusal(Path bridge) {
            if (Boolean.getBoolean(ALLOW_MISMATCH_PROPERTY)) {
                return null;
            }
            String found = bridgeVersion(bridge);
            if (Version.VERSION.equals(found)) {
                return null;
            }
            return "it is version " + (found == null ? "unknown (it carries none)" : found) + ", and the classes in "
                + classesLocation() + " are version " + Version.VERSION + ": use the bridge built with them, or"
                + " -D" + ALLOW_MISMATCH_PROPERTY + "=true to load it all the same";
        }

        /** Loads a private copy of a bridge file that another class loader holds. */
        boolean tryOwnCopy(Path bridge) {
            try {
                return tryBridge(copyToFolder(bridge));
            } catch (IOException e) {
                attempts.add(new Attempt("copying " + bridge + " for this class loader", null, reasonOf(e)));
                return false;
            }
        }

        /** Loads a bridge file unless it is of another version. */
        boolean tryBridge(Path bridge) {
            if (tryOfThisVersion(bridge)) {
                loadedBridge = bridge;
                return true;
            }
            return false;
        }

        /** Loads a library file of ours (the bridge, the control library) unless it is of another version. */
        boolean tryOfThisVersion(Path library) {
            String refusal = versionRefusal(library);
            if (refusal != null) {
                attempts.add(new Attempt(library.toString(), library, refusal));
                return false;
            }
            return tryFile(library);
        }

        /**
         * Loads the control library: from java.library.path, or else the jar's, as the bridge is
         * loaded; the reader library it needs is the one the bridge loaded.
         */
        void runControl() {
            String name = "javaTQ640sim";
            Path onLibraryPath = onLibraryPath(System.mapLibraryName(name));
            if (onLibraryPath != null) {
                if (tryOfThisVersion(onLibraryPath)
                    || (loadedElsewhere() && tryControlCopy(onLibraryPath))) {
                    loadedControl = onLibraryPath;
                    return;
                }
                throw controlFailure();
            }
            String platform = platform(osName, osArch);
            Path control;
            try {
                control = platform == null ? null : extract(platform, controlFileName(platform));
            } catch (IOException e) {
                attempts.add(new Attempt("extracting " + name + " for " + platform, null, reasonOf(e)));
                throw controlFailure();
            }
            if (control == null) {
                attempts.add(new Attempt(name, null, "neither on java.library.path nor in this jar for "
                    + (platform == null ? "this platform" : platform)));
                throw controlFailure();
            }
            if (tryOfThisVersion(control) || (loadedElsewhere() && tryControlCopy(control))) {
                loadedControl = control;
                return;
            }
            throw controlFailure();
        }

        boolean tryControlCopy(Path control) {
            try {
                return tryOfThisVersion(copyToFolder(control));
            } catch (IOException e) {
                attempts.add(new Attempt("copying " + control + " for this class loader", null, reasonOf(e)));
                return false;
            }
        }

        /** Why the control library did not load: most often, a reader library that is not the simulated one. */
        UnsatisfiedLinkError controlFailure() {
            UnsatisfiedLinkError failure = failure();
            String text = failure.getMessage().replace("cannot load the native bridge",
                "cannot load the simulated reader's control library (javaTQ640sim)");
            for (Attempt attempt : attempts) {
                if (attempt.reason.contains("qorvsim_") || attempt.reason.contains("procedure could not be found")) {
                    text += "\n  the reader library loaded, " + LoadedLibraries.reader() + ", is not the simulated"
                        + " reader, whose control surface tests drive: run them with -D" + READER_PROPERTY + "="
                        + SIMULATOR + ", or with the bridge and the simulated reader on java.library.path";
                    break;
                }
            }
            return new UnsatisfiedLinkError(text);
        }

        void run() {
            if (reader != null && !loadReader(reader)) {
                throw failure();
            }
            // A bridge on java.library.path is the user's choice: one of another version ends the load.
            Path onLibraryPath = onLibraryPath(System.mapLibraryName("javaTQ640"));
            if (onLibraryPath != null) {
                String refusal = versionRefusal(onLibraryPath);
                if (refusal != null) {
                    attempts.add(new Attempt(onLibraryPath.toString(), onLibraryPath, refusal));
                    throw failure();
                }
            }
            if (tryLoad("System.loadLibrary(\"javaTQ640\")", null, () -> loadLibrary.load("javaTQ640"))) {
                loadedBridge = onLibraryPath;
                return;
            }
            // Another class loader has that file: the JVM gives each its own copy of a library.
            if (onLibraryPath != null && loadedElsewhere() && tryOwnCopy(onLibraryPath)) {
                return;
            }
            String platform = platform(osName, osArch);
            if (platform == null) {
                throw failure();
            }
            Path bridge;
            try {
                bridge = extract(platform, bridgeFileName(platform));
            } catch (IOException e) {
                attempts.add(new Attempt("extracting the bridge for " + platform, null, reasonOf(e)));
                throw failure();
            }
            if (bridge == null) {
                attempts.add(new Attempt("the jar's bridge for " + platform, null, "not in this jar"));
                throw failure();
            }
            if (tryBridge(bridge)) {
                return;
            }
            // Another class loader loaded the shared extracted copy: this one needs a file of its own.
            if (loadedElsewhere() && tryOwnCopy(bridge)) {
                return;
            }
            // The system has no reader library: the one beside the jar, if there is one.
            Path beside = besideJar(readerFileName(osName));
            if (reader == null && beside != null && missingReader()) {
                Path judged = judgeBesideJar(beside);
                if (judged != null && tryFile(judged) && tryBridge(bridge)) {
                    loadedReader = judged;
                    return;
                }
            }
            throw failure();
        }

        /**
         * The reader library beside the jar, judged as ground of the user's own: null, and an
         * attempt saying why and what to do, where another user could have put it there or
         * could change it (a jar kept in a shared folder).
         */
        Path judgeBesideJar(Path beside) {
            try {
                return OwnGround.file(beside);
            } catch (OwnGround.Refused e) {
                attempts.add(new Attempt(beside.toString(), null, "not loaded: " + e.getReason() + "; move the jar out of "
                    + beside.getParent() + ", or name the reader library with -D" + READER_PROPERTY + "=PATH"
                    + (e.fix() != null ? ", or " + e.fix() : "")));
            } catch (IOException e) {
                attempts.add(new Attempt(beside.toString(), null, reasonOf(e)));
            }
            return null;
        }

        /**
         * Loads the reader library named by the property, before the bridge: a path (a relative
         * one from the working folder), or "simulator" for the simulated reader in the jar. A
         * library another class loader already loaded is the process's already.
         */
        boolean loadReader(String reader) {
            Path path;
            if (reader.equals(SIMULATOR)) {
                String platform = platform(osName, osArch);
                try {
                    path = platform == null ? null : extract(platform, readerFileName(osName));
                } catch (IOException e) {
                    attempts.add(new Attempt("extracting the simulated reader", null, reasonOf(e)));
                    return false;
                }
                if (path == null) {
                    attempts.add(new Attempt(READER_PROPERTY + "=" + reader, null,
                        "this jar holds no simulated reader for " + (platform == null ? "this platform" : platform)));
                    return false;
                }
            } else {
                path = Paths.get(reader).toAbsolutePath();
            }
            Path file = path;
            int before = attempts.size();
            if (tryLoad(READER_PROPERTY + "=" + reader, file, () -> loadFile.load(file.toString()))) {
                loadedReader = file;
                return true;
            }
            if (loadedElsewhere()) {
                attempts.subList(before, attempts.size()).clear();
                loadedReader = file;
                return true;
            }
            return false;
        }

        /** Whether the last attempt failed because another class loader holds that file. */
        boolean loadedElsewhere() {
            return !attempts.isEmpty() && attempts.get(attempts.size() - 1).reason.contains("another classloader");
        }

        static Path onLibraryPath(String fileName) {
            String path = System.getProperty("java.library.path", "");
            for (String folder : path.split(java.io.File.pathSeparator)) {
                if (!folder.isEmpty() && Files.isRegularFile(Paths.get(folder, fileName))) {
                    return Paths.get(folder, fileName).toAbsolutePath();
                }
            }
            return null;
        }

        boolean missingReader() {
            String reader = readerFileName(osName);
            for (Attempt attempt : attempts) {
                if (attempt.reason.contains(reader) || attempt.reason.contains("dependent libraries")) {
                    return true;
                }
            }
            return false;
        }

        /** Where extraction goes: the folder the property names, or the JVM's temporary folder. */
        static Path extractionBase() {
            String parent = System.getProperty(TMPDIR_PROPERTY);
            return parent != null ? Paths.get(parent).toAbsolutePath() : Paths.get(System.getProperty("java.io.tmpdir"));
        }

        /** The extraction base, judged once a run, as the folder it leads to. */
        Path checkedBase() throws IOException {
            if (checkedBase == null) {
                checkedBase = ExtractionCache.judgeBase(extractionBase());
            }
            return checkedBase;
        }

        /**
         * This run's own extraction folder, made on first use: in the user's cache folder, after
         * the folders of dead JVMs there are removed; without one, a fresh folder in the base,
         * where nothing is removed (another user may have put anything there).
         */
        Path folder() throws IOException {
            if (folder == null) {
                Path base = checkedBase();
                Path root = ExtractionCache.root(base);
                if (root != null) {
                    ExtractionFolders.removeStale(root);
                    folder = ExtractionFolders.create(root);
                } else {
                    folder = ExtractionFolders.create(base);
                }
            }
            return folder;
        }

        /**
         * The jar's file for {@code platform}, from the cache of extracted copies, or else
         * extracted into this run's own folder; null when the jar has none.
         */
        Path extract(String platform, String fileName) throws IOException {
            try (ZipFile jar = ExtractionCache.ownJar()) {
                ExtractionCache.Packed packed = ExtractionCache.Packed.find(jar, "native/" + platform + "/" + fileName);
                if (packed == null) {
                    return null;
                }
                Path base = checkedBase();
                String hash = ExtractionCache.hashOf(jar, platform, fileName);
                Path root = hash == null ? null : ExtractionCache.root(base);
                Path cached = root == null ? null : ExtractionCache.file(root, hash, fileName, packed);
                if (cached != null) {
                    return cached;
                }
                Path file = folder().resolve(fileName);
                AtomicFile.write(file, packed.read());
                file.toFile().deleteOnExit();
                return file;
            }
        }

        Path copyToFolder(Path library) throws IOException {
            Path file = folder().resolve(library.getFileName());
            AtomicFile.write(file, Files.readAllBytes(library));
            file.toFile().deleteOnExit();
            return file;
        }

        /** An extraction's failure as the user reads it: our own refusal as it is, others as the path and why. */
        static String reasonOf(IOException e) {
            return e instanceof ExtractionCache.UnsafeFolder ? e.getMessage()
                : FileReasons.described(e, "no such file or folder");
        }

        /** What the JVM should say when nothing worked. */
        UnsatisfiedLinkError failure() {
            String platform = platform(osName, osArch);
            StringBuilder text = new StringBuilder("javaTQ640: cannot load the native bridge on os.name=")
                .append(osName).append(", os.arch=").append(osArch).append(", a ")
                .append(dataModel).append("-bit JVM.");
            if (platform == null) {
                text.append("\nThis platform is not shipped; the jar holds bridges for ")
                    .append(String.join(", ", SHIPPED))
                    .append(". Build the bridge for it and put it on java.library.path.");
            }
            for (Attempt attempt : attempts) {
                text.append("\n  tried ").append(attempt.what).append(": ").append(attempt.reason);
                String diagnosis = diagnose(attempt);
                if (diagnosis != null) {
                    text.append("\n    -> ").append(diagnosis);
                }
            }
            return new UnsatisfiedLinkError(text.toString());
        }

        String diagnose(Attempt attempt) {
            String reason = attempt.reason;
            String reader = readerFileName(osName);
            String readerValue = attempt.what.startsWith(READER_PROPERTY + "=")
                ? attempt.what.substring(READER_PROPERTY.length() + 1) : null;
            if (attempt.file != null && !Files.exists(attempt.file)) {
                return "there is no such file" + (readerValue != null && nearMiss(readerValue, SIMULATOR)
                    ? "; for the simulated reader in the jar, -D" + READER_PROPERTY + "=" + SIMULATOR : "");
            }
            String system = attempt.file != null && Files.isRegularFile(attempt.file) ? builtFor(attempt.file) : null;
            String thisSystem = osName.toLowerCase(Locale.ROOT).startsWith("windows") ? "Windows" : "Linux";
            if (system != null && !system.equals(thisSystem)) {
                boolean isReader = readerValue != null || attempt.file.getFileName().toString().toLowerCase(Locale.ROOT)
                    .matches("(lib)?qorv32\\.(so|dll)");
                return "it is a " + system + " library, which " + thisSystem + " cannot load: " + thisSystem
                    + " needs " + (isReader ? "the reader library built for it, " + reader
                        : "the bridge built for it, " + (thisSystem.equals("Windows") ? "javaTQ640.dll" : "libjavaTQ640.so"))
                    + " (" + dataModel + "-bit, as this JVM is)";
            }
            int built = attempt.file != null && Files.isRegularFile(attempt.file) ? wordSize(attempt.file) : 0;
            boolean otherWordSize = reason.contains("wrong ELF class") || reason.contains("Can't load IA 32-bit")
                || reason.contains("Can't load AMD 64-bit")
                || (built != 0 && !String.valueOf(built).equals(dataModel));
            if (otherWordSize) {
                return "built for the other word size" + (built != 0 ? " (" + built + "-bit)" : "")
                    + ": this JVM is " + dataModel + "-bit; use the library built for it, or a JVM of the other kind";
            }
            if (attempt.file != null && attempt.file.startsWith(extractionBase())
                && (reason.contains("failed to map segment") || reason.contains("Operation not permitted")
                    || reason.contains("Permission denied") || reason.contains("Access is denied"))) {
                return "the folder " + extractionBase() + " does not let programs run from it (mounted noexec?):"
                    + " name one that does with -D" + TMPDIR_PROPERTY + "=/path/to/folder";
            }
            boolean windows = thisSystem.equals("Windows");
            if (readerValue != null && attempt.file != null
                && (reason.contains("dependent libraries") || reason.contains("cannot open shared object file"))) {
                Path folder = attempt.file.getParent();
                return "the reader library was found, but a library it needs was not: " + thisSystem + " does not look"
                    + " for those in its folder (" + folder + "); put that folder on " + (windows ? "PATH (set PATH="
                        + folder + ";%PATH%)" : "LD_LIBRARY_PATH") + " for this JVM";
            }
            if (reason.contains(reader) || reason.contains("dependent libraries")) {
                return "the reader library " + reader + " was not found: name it with -D" + READER_PROPERTY
                    + "=/path/to/" + reader + ", or put its folder on "
                    + (reader.endsWith(".dll") ? "PATH" : "LD_LIBRARY_PATH") + "; to try without a reader, -D"
                    + READER_PROPERTY + "=" + SIMULATOR + " loads the simulated reader in the jar (the tool: --simulator)";
            }
            return null;
        }
    }

    /** A file beside the jar (or the classes folder) this class came from, if there is one. */
    static Path besideJar(String name) {
        try {
            Path location = Paths.get(NativeLoader.class.getProtectionDomain().getCodeSource().getLocation().toURI());
            Path folder = Files.isDirectory(location) ? location : location.getParent();
            Path file = folder == null ? null : folder.resolve(name);
            return file != null && Files.isRegularFile(file) ? file : null;
        } catch (URISyntaxException | RuntimeException e) {
            return null;
        }
    }

}
