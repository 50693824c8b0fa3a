package qorv.simulator;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.time.LocalDateTime;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import org.junit.jupiter.api.Test;
import qorv.JavaTQ640;
import qorv.reader.AccessConditions;
import qorv.reader.CpuCard;
import qorv.reader.Hex;
import qorv.reader.Key;
import qorv.reader.KeyType;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;
import qorv.reader.ReaderException;
import qorv.reader.ReaderStatus;
import qorv.reader.SectorTrailer;

/**
 * The test kit as a user's test drives it: cards made in code and from images, found by a program
 * through the Java API; readers side by side in threads of their own; cards coming and going at
 * chosen moments; writes cut short; the clock; the cards looked at afterwards; and bad arguments
 * refused before anything changes.
 */
class SimulatedReaderTest {
    static final Key PURSE_KEY = Key.parse("A0 A1 A2 A3 A4 A5");
    static final byte[] TRANSPORT_ACCESS = Hex.parse("FF078069");

    @Test
    void aCardBuiltInCodeIsTheCardTheProgramFinds() {
        try (SimulatedReader simulated = SimulatedReader.attach()) {
            SimulatedMemoryCard built = simulated.insert(MemoryCardBuilder.fourK("04A1B2C3")
                .keys(33, PURSE_KEY, MemoryCard.DEFAULT_KEY)
                .trailer(34, new SectorTrailer(PURSE_KEY, AccessConditions.of(4, 4, 4, 3), PURSE_KEY))
                .value(144, 1000)
                .block(145, "a block of text!".getBytes(StandardCharsets.US_ASCII)));
            assertEquals(256, built.blocks());
            assertEquals(40, built.sectors());
            Reader reader = simulated.open();
            MemoryCard card = reader.findCard();
            assertEquals("04A1B2C3", card.uidHex());
            assertEquals(0x18, card.sak());
            assertEquals(0x0002, card.atqa());
            assertThrows(ReaderException.class, () -> card.authenticate(KeyType.A, 33, MemoryCard.DEFAULT_KEY));
            card.authenticate(KeyType.A, 33, PURSE_KEY);
            assertEquals(1000, card.readValue(144));
            assertEquals("a block of text!", new String(card.readBlock(145), StandardCharsets.US_ASCII));
            card.decrement(144, 1);
            card.transfer(144);
            assertEquals(999, built.value(144), "what the program left on the card");
            assertEquals(PURSE_KEY, built.keyA(33));
            assertArrayEquals(TRANSPORT_ACCESS, built.accessBytes(33), "keys set, access bytes kept");
            assertArrayEquals(AccessConditions.of(4, 4, 4, 3).bytes(), built.accessBytes(34));
            card.authenticate(KeyType.A, 34, PURSE_KEY);
            assertThrows(ReaderException.class, () -> card.writeBlock(160, new byte[16]),
                "condition 100: key A reads, only key B writes");
        }
    }

    /**
     * The images are written in a folder of this test's own, removed file by file: the 32-bit JVM
     * under qemu-i386 cannot list a folder of this file system, so JUnit's @TempDir could not
     * remove it.
     */
    @Test
    void imagesLoadInEitherFormAndSaveInTheFormTheyCameIn() throws Exception {
        Path folder = Files.createTempDirectory("kit-images");
        try {
            imagesIn(folder);
        } finally {
            for (String name : new String[] {"card.hex", "card.bin"}) {
                Files.deleteIfExists(folder.resolve(name));
            }
            Files.delete(folder);
        }
    }

    /**
     * An image file that cannot be a card is refused before it is read whole: a device without
     * end, a file of gigabytes (sparse), a folder, and, where the test may make one (as root), a
     * FIFO of another user's, left in a shared folder under the name the test reads, whose open
     * would wait for a writer for ever. The simulated reader's own loader refuses them alike.
     */
    @Test
    void anImageFileThatCannotBeACardIsRefusedWithoutReadingItWhole() throws Exception {
        Path folder = Files.createTempDirectory("kit-hostile");
        Path huge = folder.resolve("huge.img");
        Path fifo = folder.resolve("fifo.img");
        try {
            try (java.io.RandomAccessFile file = new java.io.RandomAccessFile(huge.toFile(), "rw")) {
                file.setLength(3L << 30);
            }
            // the file, and what is said of it: by an IllegalArgumentException, or as an IOException's reason
            List<Object[]> cases = new ArrayList<>(List.of(
                new Object[] {Path.of("/dev/zero"), "the card image /dev/zero has more than 1048576 bytes; no card image"
                    + " has more than 1048576"},
                new Object[] {huge, "the card image " + huge + " has 3221225472 bytes; no card image has more than 1048576"},
                new Object[] {folder, "it is a folder"}));
            if ("root".equals(System.getProperty("user.name"))) {
                assertEquals(0, new ProcessBuilder("mkfifo", fifo.toString()).start().waitFor());
                Files.setOwner(fifo, fifo.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName("nobody"));
                cases.add(new Object[] {fifo, "it is a FIFO of nobody's, and opening it could wait for ever; give a file,"
                    + " or a FIFO of your own"});
            }
            for (Object[] c : cases) {
                Path file = (Path) c[0];
                Exception refused = assertTimeoutPreemptively(Duration.ofSeconds(60),
                    () -> assertThrows(Exception.class, () -> MemoryCardBuilder.fromImage(file)), file.toString());
                String said = refused instanceof java.nio.file.FileSystemException
                    ? ((java.nio.file.FileSystemException) refused).getReason() : refused.getMessage();
                assertEquals(c[1], said, file + ": " + refused);
                assertTrue(refused instanceof IllegalArgumentException || refused instanceof java.io.IOException,
                    file + ": " + refused);
            }
        } finally {
            Files.deleteIfExists(huge);
            Files.deleteIfExists(fifo);
            Files.delete(folder);
        }
    }

    void imagesIn(Path folder) throws Exception {
        StringBuilder hex = new StringBuilder("# the test's card\n");
        for (int block = 0; block < 64; block++) {
            hex.append(block == 0 ? "0A0B0C0D00080400000000000000000 0" : block % 4 == 3
                ? "FFFFFFFFFFFF FF078069 FFFFFFFFFFFF" : "00000000000000000000000000000000").append('\n');
        }
        Path text = folder.resolve("card.hex");
        Files.write(text, hex.toString().getBytes(StandardCharsets.US_ASCII));
        try (SimulatedReader simulated = SimulatedReader.attach()) {
            SimulatedMemoryCard card = simulated.insert(MemoryCardBuilder.fromImage(text).block(1, new byte[16]));
            try (Reader reader = Reader.open(simulated.port())) {
                MemoryCard found = reader.findCard();
                assertEquals("0A0B0C0D", found.uidHex());
                found.authenticate(KeyType.A, 0, MemoryCard.DEFAULT_KEY);
                found.writeBlock(2, "written by it...".getBytes(StandardCharsets.US_ASCII));
            }
            card.saveImage(text);
            List<String> lines = Files.readAllLines(text);
            assertEquals("# the test's card", lines.get(0), "comments kept");
            assertEquals(Hex.format("written by it...".getBytes(StandardCharsets.US_ASCII)), lines.get(3));
            Path raw = folder.resolve("card.bin");
            card.saveImage(raw, ImageForm.RAW);
            assertArrayEquals(card.image(), Files.readAllBytes(raw));
            try (SimulatedReader another = SimulatedReader.attach()) {
                SimulatedMemoryCard again = another.add(MemoryCardBuilder.fromImage(raw).value(8, 5).keys(15, PURSE_KEY,
                    PURSE_KEY));
                assertEquals(5, again.value(8));
                assertEquals(PURSE_KEY, again.keyB(15));
                assertArrayEquals(card.block(2), again.block(2));
            }
            IllegalArgumentException twin = assertThrows(IllegalArgumentException.class,
                () -> simulated.add(MemoryCardBuilder.fromImage(raw)));
            assertTrue(twin.getMessage().contains("a memory card with that UID already"), twin.getMessage());
            IllegalArgumentException refused = assertThrows(IllegalArgumentException.class,
                () -> simulated.add(MemoryCardBuilder.fromImage("0102".getBytes(StandardCharsets.US_ASCII))));
            assertEquals("the card image is refused: hex text, line 1: 4 hex digits; a block is 32",
                refused.getMessage());
            assertThrows(IllegalArgumentException.class, () -> simulated.add(MemoryCardBuilder.fromImage(raw).block(70,
                new byte[16])), "a 1K image has no block 70");
        }
    }

    /**
     * Every block of an image but block 0 onto a card of the test's own UID: its data and trailers
     * the image's, its UID, SAK and ATQA the builder's; what the builder is told after wins.
     */
    @Test
    void anImagesContentGoesOntoACardOfTheTestsOwnUid() {
        try (SimulatedReader simulated = SimulatedReader.attach()) {
            byte[] image = simulated.add(MemoryCardBuilder.fourK("04A1B2C3")
                .trailer(33, new SectorTrailer(PURSE_KEY, AccessConditions.of(4, 4, 4, 3), PURSE_KEY))
                .value(144, 1000)
                .block(1, "the first block.".getBytes(StandardCharsets.US_ASCII))).image();
            SimulatedMemoryCard copy = simulated.insert(MemoryCardBuilder.fourK("0A0B0C0D").content(image).value(145, 7));
            byte[] copied = copy.image();
            assertEquals("0A0B0C0D", copy.uidHex());
            assertArrayEquals(Arrays.copyOfRange(image, 16, 145 * 16), Arrays.copyOfRange(copied, 16, 145 * 16));
            assertArrayEquals(Arrays.copyOfRange(image, 146 * 16, 4096), Arrays.copyOfRange(copied, 146 * 16, 4096));
            assertEquals(7, copy.value(145));
            MemoryCard card = simulated.open().findCard();
            assertEquals("0A0B0C0D", card.uidHex());
            assertEquals(0x18, card.sak());
            card.authenticate(KeyType.A, 33, PURSE_KEY);
            assertEquals(1000, card.readValue(144));

            byte[] oneK = simulated.add(MemoryCardBuilder.oneK("01020304")).image();
            try (SimulatedReader other = SimulatedReader.attach()) {
                IllegalArgumentException mixed = assertThrows(IllegalArgumentException.class,
                    () -> other.add(MemoryCardBuilder.fromImage(image).content(oneK)));
                assertEquals("the content given is of a 1K card, and the image of a 4K card", mixed.getMessage());
            }
        }
    }

    /** Readers side by side, in threads of their own: each sees its own card, and its own card alone. */
    @Test
    void readersSideBySideNeverSeeEachOthersCards() throws Exception {
        int readers = 8;
        ExecutorService threads = Executors.newFixedThreadPool(readers);
        try {
            List<Future<String>> results = new ArrayList<>();
            for (int i = 0; i < readers; i++) {
                int number = i;
                results.add(threads.submit(() -> {
                    String uid = String.format("%02X0203%02X", number + 1, number);
                    try (SimulatedReader simulated = SimulatedReader.attach()) {
                        SimulatedMemoryCard card = simulated.insert(MemoryCardBuilder.oneK(uid).value(4, 1000 * number));
                        for (int round = 0; round < 200; round++) {
                            try (Reader reader = simulated.open()) {
                                MemoryCard found = reader.findCard();
                                if (!found.uidHex().equals(uid)) {
                                    return "reader " + number + " found " + found.uidHex();
                                }
                                found.authenticate(KeyType.A, 1, MemoryCard.DEFAULT_KEY);
                                found.decrement(4, 1);
                                found.transfer(4);
                            }
                            if (round % 50 == 49) {
                                card.takeOut();  // another reader's card stays where it is
                                card.putIn();
                            }
                        }
                        return card.value(4) == 1000 * number - 200 ? "" : "reader " + number + ": " + card.value(4);
                    }
                }));
            }
            for (Future<String> result : results) {
                assertEquals("", result.get());
            }
        } finally {
            threads.shutdownNow();
        }
    }

    @Test
    void cardsComeAndGoNowAfterSoManyCallsAndDuringAChosenCall() {
        try (SimulatedReader simulated = SimulatedReader.attach()) {
            SimulatedMemoryCard memory = simulated.add(MemoryCardBuilder.oneK("11223344"));
            SimulatedCpuCard cpu = simulated.insert(CpuCardBuilder.standard());
            Reader reader = simulated.open();
            assertFalse(reader.memoryCardPresent(), "added, not put in");
            memory.putIn();
            assertTrue(reader.memoryCardPresent());
            memory.takeOut();
            assertFalse(memory.inField());
            assertFalse(reader.memoryCardPresent());

            simulated.afterCalls(2).putIn(memory);
            JavaTQ640.qo_beep(reader.handle(), 1);
            assertFalse(memory.inField(), "one call made, one to go");
            JavaTQ640.qo_beep(reader.handle(), 1);
            assertTrue(memory.inField(), "in right after the second");
            assertEquals(0, simulated.pendingEvents());

            // The CPU card leaves during the next reset, which gets no answer; the next finds it back.
            simulated.during(ReaderCall.CPURESET).takeOut(cpu);
            simulated.afterCalls(1).putIn(cpu);
            assertEquals(2, simulated.pendingEvents());
            ReaderException gone = assertThrows(ReaderException.class, reader::resetCpuCard);
            assertEquals(-1, gone.status(), "qo_cpureset reads data back: the bridge's -1");
            assertEquals(0, simulated.pendingEvents());
            assertTrue(cpu.inField(), "back right after that call");
            CpuCard back = reader.resetCpuCard();
            assertEquals("SIM-CPU-01", new String(back.atr(), 4, 10, StandardCharsets.US_ASCII));

            // Taken out during the next read: the calls before it find the card, that one does not.
            MemoryCard card = reader.findCard();
            card.authenticate(KeyType.A, 1, MemoryCard.DEFAULT_KEY);
            long before = simulated.calls();
            simulated.during(ReaderCall.READ).takeOut(memory);
            card.writeBlock(4, new byte[16]);
            assertEquals(-1, JavaTQ640.qo_read(reader.handle(), 4, new char[16]), "the bridge's -1 for a read");
            assertEquals(before + 2, simulated.calls());
            assertFalse(memory.inField());
            ReaderException left = assertThrows(ReaderException.class, () -> card.readBlock(4));
            assertEquals(ReaderStatus.NO_CARD, left.reason(), "the Java API asks the field and says why");
        }
    }

    /** A write cut short by the card leaving: the call gets no answer, and the card holds what the test chose. */
    @Test
    void writesCutShortLeaveTheOldBytesTheNewOnesOrATornBlock() {
        byte[] oldBytes = Hex.parse("101112131415161718191A1B1C1D1E1F");
        byte[] newBytes = Hex.parse("A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
        Object[][] cases = {
            {Interruption.OLD_BYTES, oldBytes},
            {Interruption.NEW_BYTES, newBytes},
            {Interruption.torn(7), Hex.parse("A0A1A2A3A4A5A6" + "1718191A1B1C1D1E1F")},
        };
        for (Object[] each : cases) {
            Interruption leaves = (Interruption) each[0];
            try (SimulatedReader simulated = SimulatedReader.attach()) {
                SimulatedMemoryCard stored = simulated.insert(MemoryCardBuilder.oneK("55667788").block(5, oldBytes));
                MemoryCard card = simulated.open().findCard();
                card.authenticate(KeyType.A, 1, MemoryCard.DEFAULT_KEY);
                simulated.during(ReaderCall.WRITE).takeOut(stored, leaves);
                ReaderException cut = assertThrows(ReaderException.class, () -> card.writeBlock(5, newBytes));
                assertEquals(ReaderStatus.NO_CARD, cut.reason(), leaves.toString());
                assertArrayEquals((byte[]) each[1], stored.block(5), leaves.toString());
                assertFalse(stored.inField());
            }
        }
    }

    @Test
    void aTransferCutShortLeavesTheValueChosenAndADecrementCutShortNone() {
        Object[][] cases = {
            {ReaderCall.TRANSFER, Interruption.OLD_BYTES, 1000},
            {ReaderCall.TRANSFER, Interruption.NEW_BYTES, 750},
            {ReaderCall.TRANSFER, Interruption.torn(3), null},
            {ReaderCall.DECREMENT, null, 1000},
            {ReaderCall.INITVAL, Interruption.NEW_BYTES, 5},
        };
        for (Object[] each : cases) {
            ReaderCall call = (ReaderCall) each[0];
            Interruption leaves = (Interruption) each[1];
            try (SimulatedReader simulated = SimulatedReader.attach()) {
                SimulatedMemoryCard stored = simulated.insert(MemoryCardBuilder.oneK("55667788").value(4, 1000));
                MemoryCard card = simulated.open().findCard();
                card.authenticate(KeyType.A, 1, MemoryCard.DEFAULT_KEY);
                if (leaves == null) {
                    simulated.during(call).takeOut(stored);
                } else {
                    simulated.during(call).takeOut(stored, leaves);
                }
                ReaderException cut = assertThrows(ReaderException.class, () -> {
                    if (call == ReaderCall.INITVAL) {
                        card.initValue(4, 5);
                    } else {
                        card.decrement(4, 250);
                        card.transfer(4);
                    }
                });
                assertEquals(call.function(), cut.operation());
                assertEquals(ReaderStatus.NO_CARD, cut.reason());
                if (each[2] == null) {
                    assertFalse(stored.holdsValue(4), "a torn value block holds no value");
                    assertThrows(IllegalStateException.class, () -> stored.value(4));
                } else {
                    assertEquals((int) (Integer) each[2], stored.value(4), call + " " + leaves);
                }
            }
        }
    }

    @Test
    void aCpuCardOfTheTestsOwnAndACommandCutShortOnIt() {
        try (SimulatedReader simulated = SimulatedReader.attach()) {
            SimulatedCpuCard stored = simulated.insert(CpuCardBuilder.withMasterFileOnly()
                .historicalBytes("PURSE".getBytes(StandardCharsets.US_ASCII))
                .dedicatedFile(0x5000, CpuCardBuilder.MASTER_FILE, Hex.parse("A000000123"))
                .elementaryFile(0x5001, 0x5000, 1, Hex.parse("00002710")));
            Reader reader = simulated.open();
            CpuCard card = reader.resetCpuCard();
            assertEquals("PURSE", new String(card.atr(), 4, 5, StandardCharsets.US_ASCII));
            assertArrayEquals(Hex.parse("9000"), card.transmit(Hex.parse("00A4040C05A000000123")));
            assertArrayEquals(Hex.parse("00002710 9000"), card.transmit(Hex.parse("00B0810004")));
            simulated.during(ReaderCall.CPUAPDU).takeOut(stored, Interruption.NEW_BYTES);
            assertThrows(ReaderException.class, () -> card.transmit(Hex.parse("00D6000004 00002328")));
            assertArrayEquals(Hex.parse("00002328"), stored.file(0x5001), "carried out, its answer lost");
            assertThrows(IllegalArgumentException.class, () -> stored.file(0x5000), "a DF has no content");
        }
    }

    /**
     * Two memory cards in the field: the anticollision chooses one, as readers do. A card found
     * and selected falls silent at the next request, as real cards do, while the other answers it.
     */
    @Test
    void withTwoCardsInTheFieldTheAnticollisionChoosesOne() {
        try (SimulatedReader simulated = SimulatedReader.attach()) {
            // At the first bit where the UIDs differ (bit 0 of byte 0), the card whose bit is 1 wins.
            SimulatedMemoryCard even = simulated.insert(MemoryCardBuilder.oneK("10000000"));
            SimulatedMemoryCard odd = simulated.insert(MemoryCardBuilder.oneK("11000000"));
            Reader reader = simulated.open();
            assertEquals("11000000", reader.findCard().uidHex());
            assertEquals("10000000", reader.findCard().uidHex(), "the selected card did not answer the request");
            assertEquals("11000000", reader.findCard().uidHex());
            odd.takeOut();
            assertEquals("10000000", reader.findCard().uidHex());
            assertEquals("10000000", reader.findCard().uidHex(), "alone, it is found every time");
            assertTrue(even.inField());
            IllegalArgumentException twin = assertThrows(IllegalArgumentException.class,
                () -> simulated.add(MemoryCardBuilder.oneK("11000000")));
            assertTrue(twin.getMessage().contains("UID"), twin.getMessage());
        }
    }

    @Test
    void theClockStandsWhereTheTestSetsItAndMovesWhenTheTestMovesIt() {
        try (SimulatedReader simulated = SimulatedReader.attach()) {
            LocalDateTime noon = LocalDateTime.of(2031, 12, 31, 23, 59, 30);
            simulated.setClock(noon);
            Reader reader = simulated.open();
            assertEquals(noon, reader.clock());
            assertEquals(noon, reader.clock(), "held: it stands still");
            simulated.advanceClock(Duration.ofSeconds(45));
            assertEquals(LocalDateTime.of(2032, 1, 1, 0, 0, 15), reader.clock());
            assertEquals(reader.clock(), simulated.clock());
            reader.setClock(LocalDateTime.of(2040, 2, 29, 8, 0));
            assertEquals(LocalDateTime.of(2040, 2, 29, 8, 0), simulated.clock(), "the program set it; it stays held");
            simulated.setClock(LocalDateTime.of(2099, 12, 31, 23, 59, 59));
            simulated.advanceClock(Duration.ofSeconds(1));
            assertEquals(LocalDateTime.of(2000, 1, 1, 0, 0), reader.clock(), "two-digit years start again");
            // And back: a clock moved before 2000 reads the end of 2099, whatever the seconds before it.
            for (long back : new long[] {1, 2, 10, 86400}) {
                simulated.setClock(LocalDateTime.of(2000, 1, 1, 0, 0));
                simulated.advanceClock(Duration.ofSeconds(-back));
                LocalDateTime expected = LocalDateTime.of(2100, 1, 1, 0, 0).minusSeconds(back);
                assertEquals(expected, reader.clock(), back + " s back");
                assertEquals(expected, simulated.clock(), back + " s back, as the test reads it");
            }
            simulated.setClockRunning(LocalDateTime.of(2030, 1, 1, 0, 0));
            assertFalse(reader.clock().isBefore(LocalDateTime.of(2030, 1, 1, 0, 0)));
        }
    }

    @Test
    void closingDetachesAndAProgramStillHoldingThePortFindsItClosed() {
        int port;
        Reader kept;
        Reader opened;
        try (SimulatedReader simulated = SimulatedReader.attach()) {
            port = simulated.port();
            simulated.insert(MemoryCardBuilder.oneK("01020304"));
            kept = Reader.open(port);  // as the program under test opens it
            kept.findCard();
        }
        ReaderException closed = assertThrows(ReaderException.class, kept::findCard);
        assertEquals(ReaderStatus.NOT_OPEN, closed.reason());
        try (SimulatedReader simulated = SimulatedReader.attach()) {
            opened = simulated.open();
        }
        assertThrows(IllegalStateException.class, opened::findCard, "the simulated reader closed the one it opened");
        try (SimulatedReader next = SimulatedReader.attach()) {
            assertNotEquals(port, next.port(), "a port is never handed out twice");
            ReaderException gone = assertThrows(ReaderException.class, () -> Reader.open(port));
            assertEquals(-ReaderStatus.OUT_OF_RANGE.code(), gone.status(), "the old port names no reader");
        }
        SimulatedReader reader = SimulatedReader.attach();
        reader.close();
        reader.close();
        assertThrows(IllegalStateException.class, () -> reader.insert(MemoryCardBuilder.oneK("01020304")));
        assertThrows(IllegalStateException.class, reader::clock);
    }

    /** Arguments the kit refuses, each before anything reaches the simulated reader. */
    @Test
    void badArgumentsAreRefusedBeforeAnythingChanges() {
        try (SimulatedReader simulated = SimulatedReader.attach(); SimulatedReader other = SimulatedReader.attach()) {
            SimulatedMemoryCard memory = simulated.insert(MemoryCardBuilder.oneK("01020304"));
            SimulatedCpuCard cpu = simulated.add(CpuCardBuilder.standard());
            SimulatedMemoryCard elsewhere = other.add(MemoryCardBuilder.oneK("01020304"));
            Object[][] cases = {
                {"4 bytes, not 2", (Runnable) () -> MemoryCardBuilder.oneK("0102")},
                {"the cascade tag", (Runnable) () -> MemoryCardBuilder.oneK("88010203")},
                {"block 0 holds the UID", (Runnable) () -> MemoryCardBuilder.oneK("01020304").block(0, new byte[16])},
                {"sector 1's trailer", (Runnable) () -> MemoryCardBuilder.oneK("01020304").value(7, 1)},
                {"block is 1 to 63, not 64", (Runnable) () -> MemoryCardBuilder.oneK("01020304").block(64, new byte[16])},
                {"sector is 0 to 15, not 16", (Runnable) () -> MemoryCardBuilder.oneK("01020304").keys(16, PURSE_KEY,
                    PURSE_KEY)},
                {"lock the sector for good", (Runnable) () -> MemoryCardBuilder.oneK("01020304").accessBytes(1,
                    Hex.parse("FF078169"))},
                {"a raw card image has 1024 bytes (1K) or 4096 (4K), not 100", (Runnable) () -> MemoryCardBuilder
                    .oneK("01020304").content(new byte[100])},
                {"the image is of a 4K card, and this is a 1K card", (Runnable) () -> MemoryCardBuilder.oneK("01020304")
                    .content(new byte[4096])},
                {"sector 0's trailer in the image: the access bytes", (Runnable) () -> MemoryCardBuilder
                    .oneK("01020304").content(new byte[1024])},
                {"1 to 15 new bytes", (Runnable) () -> Interruption.torn(16)},
                {"which writes to it", (Runnable) () -> simulated.during(ReaderCall.TRANSFER).takeOut(memory)},
                {"transfer register", (Runnable) () -> simulated.during(ReaderCall.DECREMENT).takeOut(memory,
                    Interruption.OLD_BYTES)},
                {"cut whole", (Runnable) () -> simulated.during(ReaderCall.CPUAPDU).takeOut(cpu, Interruption.torn(2))},
                {"qo_write writes nothing to the CPU card", (Runnable) () -> simulated.during(ReaderCall.WRITE)
                    .takeOut(cpu, Interruption.NEW_BYTES)},
                {"not this one's", (Runnable) () -> simulated.afterCalls(1).takeOut(elsewhere)},
                {"calls is 0 or more", (Runnable) () -> simulated.afterCalls(-1)},
                {"years 2000 to 2099", (Runnable) () -> simulated.setClock(LocalDateTime.of(2100, 1, 1, 0, 0))},
                {"on port 1 to 16, not 17", (Runnable) () -> SimulatedReader.attach(17)},
                {"a file identifier is 0000 to FFFE", (Runnable) () -> CpuCardBuilder.standard().elementaryFile(0x3F00,
                    CpuCardBuilder.MASTER_FILE, 1, new byte[0])},
                {"parent 5000 is no DF", (Runnable) () -> CpuCardBuilder.withMasterFileOnly().elementaryFile(0x5001,
                    0x5000, 1, new byte[0])},
                {"block 0 holds the card's UID", (Runnable) () -> memory.writeBlock(0, new byte[16])},
            };
            for (Object[] each : cases) {
                IllegalArgumentException refused = assertThrows(IllegalArgumentException.class, ((Runnable) each[1])::run,
                    (String) each[0]);
                assertTrue(refused.getMessage().contains((String) each[0]), refused.getMessage());
            }
            assertEquals(0, simulated.pendingEvents(), "nothing scheduled");
            assertTrue(memory.inField());
            assertEquals(0, simulated.calls());
            IllegalArgumentException taken = assertThrows(IllegalArgumentException.class,
                () -> CpuCardBuilder.standard().elementaryFile(0x1002, 0x1000, 1, new byte[4]));
            assertEquals("EF 1001 has short identifier 1 in DF 1000 already", taken.getMessage(),
                "the simulated reader's own files are checked against too");
        }
    }
}
