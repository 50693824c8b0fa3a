package qorv.internal;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The writer's steps with its folder changed between them, as only the user (or root) can change
 * a folder the writer accepts: the temporary file is the user's alone until it is complete, and
 * its group and mode are set on what the writer made, never on what a name leads to afterwards.
 */
class AtomicFileTest {
    @TempDir
    Path temp;

    static String mode(Path file) throws IOException {
        return PosixFilePermissions.toString(Files.getPosixFilePermissions(file, LinkOption.NOFOLLOW_LINKS));
    }

    List<Path> temporaries() throws IOException {
        try (Stream<Path> entries = Files.list(temp)) {
            return entries.filter(p -> p.getFileName().toString().endsWith(".tmp")).collect(Collectors.toList());
        }
    }

    @Test
    void aTemporaryFileSwappedForALinkChangesNothingTheLinkLeadsTo() throws Exception {
        Path target = Files.write(temp.resolve("card.img"), new byte[] {1});
        Files.setPosixFilePermissions(target, PosixFilePermissions.fromString("rw-rw-rw-"));
        Path precious = Files.write(temp.resolve("precious"), "keep\n".getBytes(StandardCharsets.US_ASCII));
        Files.setPosixFilePermissions(precious, PosixFilePermissions.fromString("rw-------"));
        List<String> seen = new ArrayList<>();
        assertThrows(IOException.class, () -> AtomicFile.write(target, new byte[] {2}, () -> {
            try {
                Path temporary = temporaries().get(0);
                seen.add(mode(temporary) + " " + Files.size(temporary));
                Files.delete(temporary);
                Files.createSymbolicLink(temporary, precious);
            } catch (IOException e) {
                throw new UncheckedIOException(e);
            }
        }));
        assertEquals(List.of("rw------- 1"), seen, "complete, and the user's alone until then, whatever it replaces");
        assertEquals("rw-------", mode(precious), "what the link led to keeps its mode");
        assertEquals("keep\n", Files.readString(precious));
        assertArrayEquals(new byte[] {1}, Files.readAllBytes(target), "the file written as it was");
        assertEquals("rw-rw-rw-", mode(target));
        assertEquals(List.of(), temporaries(), "nothing left under the temporary file's name");
    }
}
