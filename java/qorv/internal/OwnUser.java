package qorv.internal;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.nio.file.attribute.UserPrincipal;

/**
 * The user this JVM runs as, as the file system names the owners of files. Owners are compared
 * as the file system's principals compare them, by number, so that a user the system has no
 * name for (as in many containers, where {@code user.name} is "?") still knows its own files.
 */
public final class OwnUser {
    /** Null when the user cannot be told: then no file is taken for the user's. */
    private static final UserPrincipal USER = find();
    private static final long ID = findId();

    private OwnUser() {
    }

    /**
     * Whether {@code owner} is the user this JVM runs as.
     *
     * @param owner the owner of a file
     * @return true if it is this JVM's user
     */
    public static boolean is(UserPrincipal owner) {
        return USER != null && USER.equals(owner);
    }

    /**
     * The user's number, as Linux's tables of sockets name their owners.
     *
     * @return the effective user id of this process, or -1 where the system does not say it (no
     *     {@code /proc/self/status})
     */
    public static long id() {
        return ID;
    }

    private static long findId() {
        try {
            for (String line : Files.readAllLines(Paths.get("/proc/self/status"), StandardCharsets.US_ASCII)) {
                if (line.startsWith("Uid:")) {
                    return Long.parseLong(line.substring(4).trim().split("\\s+")[1]);  // real, effective, saved, file system
                }
            }
        } catch (IOException | RuntimeException e) {
            // not Linux
        }
        return -1;
    }

    /**
     * The user of the name the JVM was given; for a user without one, the owner of this process
     * as Linux shows it (its effective user). Nothing is made to find out: a file made for the
     * purpose in a shared folder could be swapped for another user's before it is looked at.
     */
    private static UserPrincipal find() {
        try {
            return FileSystems.getDefault().getUserPrincipalLookupService()
                .lookupPrincipalByName(System.getProperty("user.name", ""));
        } catch (IOException | RuntimeException e) {
            // no user of that name: the process's own owner below
        }
        try {
            return Files.getOwner(Paths.get("/proc/self"));
        } catch (IOException | RuntimeException e) {
            return null;
        }
    }
}
