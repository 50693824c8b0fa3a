package qorv.tool;

import java.io.IOException;
import qorv.internal.FileReasons;

/** A file that cannot be read or written, said in one line about the user's own path. */
final class FileError extends Exception {
    private static final long serialVersionUID = 1L;
    final int status;

    FileError(String message, int status) {
        super(message);
        this.status = status;
    }

    static FileError reading(Object path, IOException e) {
        return new FileError("cannot read " + path + ": " + FileReasons.reason(e, "no such file"), Main.USAGE);
    }

    static FileError writing(Object path, IOException e, int status) {
        return new FileError("cannot write " + path + ": " + FileReasons.reason(e, "no such folder"), status);
    }
}
