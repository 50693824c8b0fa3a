package qorv;

import java.io.BufferedReader;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileAlreadyExistsException;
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
     * Throws unless every folder from the file system's root down to {@code base} is closed to
     * other users: each must belong to root or to this user, and one that others may write to
     * must have the sticky bit, as /tmp has (rwxrwxrwt). Without it, anyone who may write there
     * may rename a folder of ours and put one of theirs in its place between the check of a
     * library and its load. A folder its group may write to counts as closed when the group
     * bears the user's name (a private group). Checked on POSIX systems; Windows' temporary
     * folder is the user's own.
     *
     * @return the folder to use: where {@code base} leads, the folder judged, so that a link on
     *     the way (another user's, say) is not followed again to somewhere else
     */
    static Path checkClosedToOthers(Path base) throws UnsafeFolder {
        if (Files.getFileAttributeView(base, PosixFileAttributeView.class) == null) {
            return base;
        }
        Path real;
        try {
            real = base.toRealPath();
        } catch (IOException e) {
            return base;  // a folder that is not there fails where it is used, with its own words
        }
        String user = System.getProperty("user.name");
        for (Path folder = real; folder != null; folder = folder.getParent()) {
            String why = openToOthers(folder, user);
            if (why != null) {
                // the sticky bit helps a folder others may write, not one another user owns
                String orSticky = why.endsWith("has no sticky bit")
                    ? ", or give " + folder + " the sticky bit (chmod +t), as /tmp has" : "";
                throw new UnsafeFolder("cannot extract into " + base + ": " + why + ", so another user could put a"
                    + " library of theirs in the place of ours before it loads; name a folder of your own with -D"
                    + NativeLoader.TMPDIR_PROPERTY + "=/path/to/folder" + orSticky);
            }
        }
        return real;
    }

    /** Why other users may rename what {@code folder} holds, or null when they may not. */
    private static String openToOthers(Path folder, String user) {
        try {
            PosixFileAttributes attributes = Files.readAttributes(folder, PosixFileAttributes.class,
                LinkOption.NOFOLLOW_LINKS);
            String owner = attributes.owner().getName();
            if (!owner.equals("root") && !isUsers(attributes)) {
                return folder + " belongs to " + owner;
            }
            int mode = (Integer) Files.getAttribute(folder, "unix:mode", LinkOption.NOFOLLOW_LINKS);
            boolean sticky = (mode & 01000) != 0;
            if ((mode & 0002) != 0 && !sticky) {
                return folder + " may be written by every user and has no sticky bit";
            }
            String group = attributes.group().getName();
            if ((mode & 0020) != 0 && !sticky && !group.equals(user)) {
                return folder + " may be written by the group " + group + " and has no sticky bit";
            }
            return null;
        } catch (IOException | RuntimeException e) {
            return null;  // a system without the unix attribute view: its folders are judged as before
        }
    }

    /**
     * This user's cache folder under {@code base}, made if missing; null if it is not this
     * user's alone (someone else made it, or it is open to others), so that nothing is kept or
     * removed in it.
     */
    static Path root(Path base) {
        Path root = base.resolve(PREFIX + asFileName(System.getProperty("user.name", "")));
        try {
            if (Files.getFileAttributeView(base, PosixFileAttributeView.class) == null) {
                // Windows: the temporary folder is the user's own, under the profile
                Files.createDirectories(root);
                return root;
            }
            if (!Files.exists(root, LinkOption.NOFOLLOW_LINKS)) {
                try {
                    Files.createDirectory(root, PosixFilePermissions.asFileAttribute(OWNER_ONLY));
                } catch (FileAlreadyExistsException e) {
                    // another JVM made it meanwhile: judged below like any other
                }
            }
            PosixFileAttributes attributes = Files.readAttributes(root, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
            return isUsersAlone(attributes) ? root : null;
        } catch (IOException | RuntimeException e) {
            return null;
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
            Files.createDirectories(folder);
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
