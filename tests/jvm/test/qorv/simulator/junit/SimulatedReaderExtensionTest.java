package qorv.simulator.junit;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.platform.engine.discovery.DiscoverySelectors.selectClass;

import java.time.LocalDateTime;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Nested;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.platform.engine.TestExecutionResult;
import org.junit.platform.launcher.Launcher;
import org.junit.platform.launcher.LauncherDiscoveryRequest;
import org.junit.platform.launcher.TestExecutionListener;
import org.junit.platform.launcher.TestIdentifier;
import org.junit.platform.launcher.core.LauncherDiscoveryRequestBuilder;
import org.junit.platform.launcher.core.LauncherFactory;
import qorv.SimulatorControl;
import qorv.reader.KeyType;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;
import qorv.reader.ReaderException;
import qorv.reader.ReaderStatus;
import qorv.simulator.CpuCardBuilder;
import qorv.simulator.MemoryCardBuilder;
import qorv.simulator.SimulatedCpuCard;
import qorv.simulator.SimulatedMemoryCard;
import qorv.simulator.SimulatedReader;

/**
 * The JUnit 5 extension as users' tests meet it: the reader and cards a test method asks for,
 * from the annotation nearest it, the same for every parameter and its {@code @BeforeEach};
 * test methods run in parallel each with a reader of its own, all detached after; and a
 * misconfigured annotation failing its test with a message, not the run.
 */
@ExtendWith(SimulatedReaderExtension.class)
@CardsInField(uid = "C1C2C3C4", cpu = false)
class SimulatedReaderExtensionTest {
    SimulatedReader fromBeforeEach;

    @BeforeEach
    void before(SimulatedReader reader) {
        fromBeforeEach = reader;
    }

    static MemoryCardBuilder purse() {
        return MemoryCardBuilder.oneK("04A1B2C3").value(4, 1000);
    }

    static CpuCardBuilder wallet() {
        return CpuCardBuilder.withMasterFileOnly().elementaryFile(0x0101, CpuCardBuilder.MASTER_FILE, 1, new byte[] {7});
    }

    @Test
    void theClassAnnotationGivesTheCardsAndEveryParameterTheSameReader(SimulatedReader simulated, Reader reader,
        SimulatedMemoryCard card) {
        assertSame(fromBeforeEach, simulated, "@BeforeEach got this method's reader");
        assertTrue(simulated.port() >= SimulatorControl.FIRST_OWN_PORT);
        assertEquals("C1C2C3C4", reader.findCard().uidHex());
        assertEquals("C1C2C3C4", card.uidHex());
        assertThrows(ReaderException.class, reader::resetCpuCard, "cpu = false: no CPU card");
    }

    @Test
    @CardsInField(memoryCard = "purse", cpuCard = "wallet", clock = "2030-06-15T12:00:00")
    void theMethodsAnnotationNamesBuildersOfTheTestClassAndTheClock(Reader reader, SimulatedMemoryCard purse,
        SimulatedCpuCard wallet) {
        MemoryCard card = reader.findCard();
        card.authenticate(KeyType.A, 1, MemoryCard.DEFAULT_KEY);
        card.decrement(4, 1);
        card.transfer(4);
        assertEquals(999, purse.value(4));
        assertEquals(7, wallet.file(0x0101)[0]);
        assertEquals(LocalDateTime.of(2030, 6, 15, 12, 0), reader.clock());
    }

    @Test
    void aParametersAnnotationCountsFirst(@CardsInField(image = "purse.hex") SimulatedMemoryCard purse) {
        assertEquals("0A0B0C0D", purse.uidHex());
        assertEquals(500, purse.value(4));
    }

    @Test
    @CardsInField(memory = false, cpu = false)
    void anEmptyField(Reader reader) {
        ReaderException none = assertThrows(ReaderException.class, reader::findCard);
        assertEquals(ReaderStatus.NO_CARD, none.reason());
    }

    /** Test methods of the workload below, run by the launcher in parallel, and what they saw. */
    static final Set<Integer> PORTS = ConcurrentHashMap.newKeySet();
    static final CyclicBarrier ALL_AT_ONCE = new CyclicBarrier(4);

    /** Four tests, each its own card; they meet at a barrier, so all four readers are attached at once. */
    @ExtendWith(SimulatedReaderExtension.class)
    static class SideBySide {
        static void check(SimulatedReader simulated, Reader reader, String uid) throws Exception {
            PORTS.add(simulated.port());
            ALL_AT_ONCE.await(20, TimeUnit.SECONDS);
            for (int round = 0; round < 50; round++) {
                assertEquals(uid, reader.findCard().uidHex());
            }
        }

        @Test
        @CardsInField(uid = "01000001")
        void first(SimulatedReader simulated, Reader reader) throws Exception {
            check(simulated, reader, "01000001");
        }

        @Test
        @CardsInField(uid = "02000002")
        void second(SimulatedReader simulated, Reader reader) throws Exception {
            check(simulated, reader, "02000002");
        }

        @Test
        @CardsInField(uid = "03000003")
        void third(SimulatedReader simulated, Reader reader) throws Exception {
            check(simulated, reader, "03000003");
        }

        @Test
        @CardsInField(uid = "04000004")
        void fourth(SimulatedReader simulated, Reader reader) throws Exception {
            check(simulated, reader, "04000004");
        }
    }

    /** Annotations that cannot give a reader: each fails its own test with what is wrong. */
    @ExtendWith(SimulatedReaderExtension.class)
    static class Misconfigured {
        static String notABuilder() {
            return "";
        }

        @Test
        @CardsInField(memoryCard = "missing")
        void aMethodThatIsNotThere(SimulatedReader reader) {
        }

        @Test
        @CardsInField(memoryCard = "notABuilder")
        void aMethodOfAnotherType(SimulatedReader reader) {
        }

        @Test
        @CardsInField(uid = "88010203")
        void aUidACardCannotHave(SimulatedReader reader) {
        }

        @Test
        @CardsInField(image = "no-such.img")
        void anImageNowhere(SimulatedReader reader) {
        }

        @Test
        @CardsInField(clock = "noon")
        void aClockThatIsNoDate(SimulatedReader reader) {
        }

        @Test
        @CardsInField(memory = false)
        void aCardNotInTheField(SimulatedMemoryCard card) {
        }
    }

    /**
     * Nested test classes, as JUnit users group their tests: the annotation of the class that
     * encloses them counts for their methods, its builders found where it is (a nested class
     * cannot declare them: it is not static), unless one nearer says otherwise.
     */
    @ExtendWith(SimulatedReaderExtension.class)
    @CardsInField(memoryCard = "ticket", cpu = false)
    static class Enclosing {
        static MemoryCardBuilder ticket() {
            return MemoryCardBuilder.oneK("0A0B0C0D").value(8, 10);
        }

        static void holdsTheTicketAlone(SimulatedMemoryCard card, Reader reader) {
            assertEquals("0A0B0C0D", card.uidHex());
            assertEquals(10, card.value(8));
            assertEquals("0A0B0C0D", reader.findCard().uidHex());
            assertThrows(ReaderException.class, reader::resetCpuCard, "cpu = false");
        }

        @Test
        void outside(SimulatedMemoryCard card, Reader reader) {
            holdsTheTicketAlone(card, reader);
        }

        @Nested
        class Inside {
            @Test
            void inside(SimulatedMemoryCard card, Reader reader) {
                holdsTheTicketAlone(card, reader);
            }

            @Test
            @CardsInField(memoryCard = "ticket", clock = "2030-06-15T12:00:00")
            void aMethodsAnnotationNamesABuilderOfAnEnclosingClass(SimulatedMemoryCard card, SimulatedCpuCard cpu) {
                assertEquals("0A0B0C0D", card.uidHex());
                assertNotNull(cpu, "the method's annotation counts, and leaves the CPU card in");
            }

            @Nested
            @CardsInField(uid = "01020304")
            class Deeper {
                @Test
                void theNearestClassCounts(SimulatedMemoryCard card) {
                    assertEquals("01020304", card.uidHex());
                }
            }
        }
    }

    @Test
    void nestedTestClassesTakeTheAnnotationOfTheClassesEnclosingThem() {
        Map<String, String> results = run(Enclosing.class, false);
        assertEquals(4, results.size(), results.toString());
        for (Map.Entry<String, String> result : results.entrySet()) {
            assertEquals("", result.getValue(), result.getKey());
        }
    }

    /**
     * A base class of tests, as JUnit users share set-up: its annotation counts for the classes
     * that extend it, as JUnit's own class annotations do, its builders found where they are.
     */
    @ExtendWith(SimulatedReaderExtension.class)
    @CardsInField(memoryCard = "season", cpu = false)
    abstract static class TicketTests {
        static MemoryCardBuilder season() {
            return MemoryCardBuilder.oneK("5E5E5E5E").value(8, 30);
        }
    }

    static class GateTests extends TicketTests {
        @Test
        void aSubclassGetsTheCardOfItsBase(SimulatedMemoryCard card, Reader reader) {
            assertEquals("5E5E5E5E", card.uidHex());
            assertEquals(30, card.value(8));
            assertThrows(ReaderException.class, reader::resetCpuCard, "cpu = false");
        }

        @Test
        @CardsInField(memoryCard = "season", clock = "2030-06-15T12:00:00")
        void aMethodsAnnotationNamesABuilderOfTheBase(SimulatedMemoryCard card) {
            assertEquals("5E5E5E5E", card.uidHex());
        }
    }

    @Test
    void testClassesTakeTheAnnotationOfTheClassesTheyExtend() {
        Map<String, String> results = run(GateTests.class, false);
        assertEquals(2, results.size(), results.toString());
        for (Map.Entry<String, String> result : results.entrySet()) {
            assertEquals("", result.getValue(), result.getKey());
        }
    }

    /** Runs a test class through the JUnit Platform: each test's name and failure, "" when it passed. */
    static Map<String, String> run(Class<?> testClass, boolean parallel) {
        LauncherDiscoveryRequestBuilder request = LauncherDiscoveryRequestBuilder.request().selectors(selectClass(testClass));
        if (parallel) {
            request.configurationParameter("junit.jupiter.execution.parallel.enabled", "true")
                .configurationParameter("junit.jupiter.execution.parallel.mode.default", "concurrent")
                .configurationParameter("junit.jupiter.execution.parallel.config.strategy", "fixed")
                .configurationParameter("junit.jupiter.execution.parallel.config.fixed.parallelism", "4");
        }
        LauncherDiscoveryRequest discovery = request.build();
        Map<String, String> results = new TreeMap<>();
        Launcher launcher = LauncherFactory.create();
        launcher.execute(discovery, new TestExecutionListener() {
            @Override
            public void executionFinished(TestIdentifier test, TestExecutionResult result) {
                if (test.isTest()) {
                    synchronized (results) {
                        results.put(test.getDisplayName(), result.getThrowable().map(String::valueOf).orElse(""));
                    }
                }
            }
        });
        return results;
    }

    @Test
    void testMethodsInParallelEachHaveTheirOwnReaderAndEveryOneIsDetachedAfter() {
        PORTS.clear();
        Map<String, String> results = run(SideBySide.class, true);
        assertEquals(4, results.size(), results.toString());
        for (Map.Entry<String, String> result : results.entrySet()) {
            assertEquals("", result.getValue(), result.getKey());
        }
        assertEquals(4, PORTS.size(), "four readers at once, each on a port of its own");
        for (int port : PORTS) {
            assertEquals(SimulatorControl.NOT_ATTACHED, SimulatorControl.pendingEvents(port), "detached after: " + port);
        }
    }

    @Test
    void aMisconfiguredAnnotationFailsItsTestWithWhatIsWrong() {
        Map<String, String> results = run(Misconfigured.class, false);
        String[][] expected = {
            {"aMethodThatIsNotThere(SimulatedReader)", "missing(), which " + Misconfigured.class.getName()
                + " does not declare"},
            {"aMethodOfAnotherType(SimulatedReader)", "notABuilder(), which must be static and return MemoryCardBuilder"},
            {"aUidACardCannotHave(SimulatedReader)", "the cascade tag"},
            {"anImageNowhere(SimulatedReader)", "no such resource next to"},
            {"aClockThatIsNoDate(SimulatedReader)", "is no ISO date and time"},
            {"aCardNotInTheField(SimulatedMemoryCard)", "holds no memory card"},
        };
        List<String> problems = new ArrayList<>();
        for (String[] each : expected) {
            String failure = results.get(each[0]);
            assertNotNull(failure, each[0] + " in " + results.keySet());
            if (!failure.contains("ParameterResolutionException") || !failure.contains(each[1])) {
                problems.add(each[0] + ": " + failure);
            }
        }
        assertEquals(List.of(), problems);
        assertFalse(results.values().contains(""), "none passed");
    }
}
