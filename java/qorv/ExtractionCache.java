package qorv;

import java.io.BufferedReader;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Arrays;
import java.util.Set;
import java.util.zip.CRC32;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

import qorv.internal.AtomicFile;
import qorv.internal.OwnGround;
import qorv.internal.OwnUser;

/**
 * Libraries extracted once and kept: each in a folder named by its content's SHA-256 (listed in
 * the jar's SHA256SUMS when it was built), inside a folder that belongs to this user alone. A
 * JVM finds the copy an earlier one wrote, checks it against the jar's entry and loads it,
 * instead of writing a copy of its own. In a POSIX folder checked to be the user's alone, the
 * check is the size and CRC-32 the jar records, so the entry need not be inflated; elsewhere it
 * is byte for byte. A copy is written whole ({@link AtomicFile}), so no JVM ever sees half of
 * one. Where no such folder can be had, the loader extracts into a private folder.
 */
final class ExtractionCache {
    static final String PREFIX = "javaTQ640.cache-";
    private static final Set<PosixFilePermission> OWNER_ONLY = PosixFilePermissions.fromString("rwx------");

    private ExtractionCache() {
    }

    /** The jar these classes came from, open; null when they did not come from a jar file. */
    static ZipFile ownJar() {
        try {
            Path location = Paths.get(NativeLoader.class.getProtectionDomain().getCodeSource().getLocation().toURI());
            return Files.isRegularFile(location) ? new ZipFile(location.toFile()) : null;
        } catch (IOException | URISyntaxException | RuntimeException e) {
            return null;
        }
    }

    /**
     * One file packed with these classes: an entry of their jar, whose size and CRC-32 the jar
     * records, or else a class-path resource (a jar inside a jar, say), known only by reading it.
     */
    static final class Packed {
        final long size;  // -1: not known before reading
        final long crc;
        private final ZipFile jar;
        private final ZipEntry entry;
        private final String resource;

        private Packed(ZipFile jar, ZipEntry entry, String resource) {
            this.jar = jar;
            this.entry = entry;
            this.resource = resource;
            this.size = entry != null ? entry.getSize() : -1;
            this.crc = entry != null ? entry.getCrc() : -1;
        }

        /** The file {@code name} under qorv/ ({@code jar} may be null); null when there is none. */
        static Packed find(ZipFile jar, String name) {
            if (jar != null) {
                ZipEntry entry = jar.getEntry("qorv/" + name);
                return entry == null ? null : new Packed(jar, entry, null);
            }
            return NativeLoader.class.getResource(name) == null ? null : new Packed(null, null, name);
        }

        InputStream open() throws IOException {
            InputStream in = jar != null ? jar.getInputStream(entry) : NativeLoader.class.getResourceAsStream(resource);
            if (in == null) {
                throw new IOException("cannot read " + resource);
            }
            return in;
        }

        byte[] read() throws IOException {
            try (InputStream in = open()) {
                ByteArrayOutputStream bytes = new ByteArrayOutputStream();
                byte[] chunk = new byte[65536];
                for (int n; (n = in.read(chunk)) > 0; ) {
                    bytes.write(chunk, 0, n);
                }
                return bytes.toByteArray();
            }
        }

        /** Whether {@code bytes} have the size and CRC-32 the jar records; true when it records none. */
        boolean recordedAs(byte[] bytes) {
            if (crc < 0) {
                return true;
            }
            CRC32 check = new CRC32();
            check.update(bytes, 0, bytes.length);
            return bytes.length == size && check.getValue() == crc;
        }

        /**
         * Whether {@code file} holds exactly this. In a folder only this user can write to, the
         * size and CRC-32 the jar records tell an accident apart; elsewhere a CRC-32 could be
         * forged, so the bytes are compared.
         */
        boolean sameAs(Path file, boolean userOnlyFolder) throws IOException {
            if (!Files.isRegularFile(file, LinkOption.NOFOLLOW_LINKS)) {
                return false;
            }
            byte[] held = Files.readAllBytes(file);
            return crc >= 0 && userOnlyFolder ? recordedAs(held) : Arrays.equals(held, read());
        }
    }

    /** The SHA-256 the jar lists for {@code fileName} of {@code platform}; null if none. */
    static String hashOf(ZipFile jar, String platform, String fileName) throws IOException {
        Packed sums = Packed.find(jar, "native/" + platform + "/SHA256SUMS");
        if (sums == null) {
            return null;
        }
        try (BufferedReader lines = new BufferedReader(new InputStreamReader(sums.open(), StandardCharsets.US_ASCII))) {
            // sha256sum's lines: 64 hexadecimal digits, a space, a space or '*', the name
            for (String line; (line = lines.readLine()) != null; ) {
                if (line.length() == 66 + fileName.length() && line.endsWith(fileName) && line.charAt(64) == ' '
                    && isLowerHex(line.substring(0, 64))) {
                    return line.substring(0, 64);
                }
            }
            return null;
        }
    }

    static boolean isLowerHex(String text) {
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (!(c >= '0' && c <= '9' || c >= 'a' && c <= 'f')) {
                return false;
            }
        }
        return true;
    }

    /** A user name as a file name: what is not a letter, digit, '.', '_' or '-' becomes '_'. */
    static String asFileName(String user) {
        StringBuilder name = new StringBuilder(user.length());
        for (int i = 0; i < user.length(); i++) {
            char c = user.charAt(i);
            boolean plain = c < 0x80 && (Character.isLetterOrDigit(c) || c == '.' || c == '_' || c == '-');
            name.append(plain ? c : '_');
        }
        return name.toString();
    }

    /** Whether a file belongs to the user this JVM runs as (by number: a user may have no name). */
    static boolean isUsers(PosixFileAttributes attributes) {
        return OwnUser.is(attributes.owner());
    }

    /**
     * Whether a cache folder is the user's alone, as it is made: the user's, {@code rwx------}.
     * One rule for using it and for sweeping it: a folder the user changed is neither.
     */
    static boolean isUsersAlone(PosixFileAttributes attributes) {
        return attributes.isDirectory() && isUsers(attributes) && attributes.permissions().equals(OWNER_ONLY);
    }

    /**
     * A folder the loader will not extract into, since another user could put a library of
     * theirs where this JVM is about to load one.
     */
    static final class UnsafeFolder extends IOException {
        private static final long serialVersionUID = 1L;

        UnsafeFolder(String message) {
            super(message);
        }
    }

    /**
     * The folder to extract into, made if missing, and judged by the library's rule for ground
     * of the user's own ({@link OwnGround}): every folder from the file system's root down must
     * belong to root or the user, and one that others may write to must have the sticky bit, as
     * /tmp has. Without it, anyone who may write there may rename a folder of ours and put one
     * of theirs in its place between the check of a library and its load. Windows' temporary
     * folder is the user's own.
     *
     * @return the folder judged, every link on the way resolved, so that none is followed again
     *     to somewhere else
     * @throws UnsafeFolder if the rule refuses it, saying why and what to do
     */
    static Path judgeBase(Path base) throws IOException {
        try {
            return OwnGround.folder(base, true);
        } catch (OwnGround.Refused e) {
            throw new UnsafeFolder("cannot extract into " + base + ": " + e.getReason() + ", so another user could put a"
                + " library of theirs in the place of ours before it loads; name a folder of your own with -D"
                + NativeLoader.TMPDIR_PROPERTY + "=/path/to/folder" + (e.fix() != null ? ", or " + e.fix() : ""));
        }
    }

    /**
     * This user's cache folder under {@code base}, made if missing; null if it is not this
     * user's alone (someone else made it, or it is open to others), so that nothing is kept or
     * removed in it.
     */
    static Path root(Path base) {
        try {
            Path root = OwnGround.folder(base.resolve(PREFIX + asFileName(System.getProperty("user.name", ""))), true);
            if (Files.getFileAttributeView(root, PosixFileAttributeView.class) == null) {
                return root;  // Windows: the temporary folder is the user's own, under the profile
            }
            return isUsersAlone(Files.readAttributes(root, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS)) ? root
                : null;
        } catch (IOException | RuntimeException e) {
            return null;
        }
    }

    /**
     * Takes others' permissions away from a folder of the user's in the cache, as an earlier
     * release made them under a umask that left them (002, 000): folders are now made
     * {@code rwx------}, and one others may write would not be written in.
     */
    private static void closeToOthers(Path folder) throws IOException {
        PosixFileAttributeView view = Files.getFileAttributeView(folder, PosixFileAttributeView.class,
            LinkOption.NOFOLLOW_LINKS);
        if (view == null || !Files.isDirectory(folder, LinkOption.NOFOLLOW_LINKS)) {
            return;
        }
        PosixFileAttributes attributes = view.readAttributes();
        if (isUsers(attributes) && !attributes.permissions().equals(OWNER_ONLY)) {
            view.setPermissions(OWNER_ONLY);
        }
    }

    /**
     * The cached copy of {@code packed}, written now if there is none or the one there differs;
     * null if it cannot be had (the caller extracts privately then).
     */
    static Path file(Path root, String hash, String fileName, Packed packed) {
        Path folder = root.resolve(hash);
        Path file = folder.resolve(fileName);
        // root() checked a POSIX folder's owner and permissions; a Windows one has the user's ACL.
        boolean userOnly = Files.getFileAttributeView(root, PosixFileAttributeView.class) != null;
        try {
            if (packed.sameAs(file, userOnly)) {
                return file;
            }
            // A copy being written is a new release, or a first run: the time to sweep the old folders.
            ExtractionFolders.removeStale(root);
            closeToOthers(folder);
            OwnGround.folder(folder, true);
            byte[] content = packed.read();
            if (!packed.recordedAs(content)) {
                return null;  // the jar changed under us: extract privately
            }
            AtomicFile.write(file, content);
            return file;
        } catch (IOException | RuntimeException e) {
            return null;  // a copy in use that cannot be replaced (Windows), a full disk: extract privately
        }
    }
}
