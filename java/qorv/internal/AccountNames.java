package qorv.internal;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;

/**
 * The names of users and groups known by number, for messages that say whose a file or a socket
 * is: from the system's account files, {@code /etc/passwd} and {@code /etc/group}; the number
 * where they do not name it (an account of a network directory, say).
 */
public final class AccountNames {
    private AccountNames() {
    }

    /**
     * A user's name, or "uid N" where it has none.
     *
     * @param uid the user's number
     * @return the words
     */
    public static String user(long uid) {
        String name = find("/etc/passwd", uid);
        return name != null ? name : "uid " + uid;
    }

    /**
     * A group's name, or "gid N" where it has none.
     *
     * @param gid the group's number
     * @return the words
     */
    public static String group(long gid) {
        String name = find("/etc/group", gid);
        return name != null ? name : "gid " + gid;
    }

    /** The name of the account of number {@code id} in an account file (name:password:number:...). */
    private static String find(String file, long id) {
        try {
            for (String line : Files.readAllLines(Paths.get(file), StandardCharsets.UTF_8)) {
                String[] fields = line.split(":");
                if (fields.length > 2 && fields[2].equals(Long.toString(id))) {
                    return fields[0];
                }
            }
        } catch (IOException | RuntimeException e) {
            // no such file: the number says it
        }
        return null;
    }
}
