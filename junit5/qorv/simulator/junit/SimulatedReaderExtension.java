package qorv.simulator.junit;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.lang.reflect.Parameter;
import java.net.URL;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.time.LocalDateTime;
import java.time.format.DateTimeParseException;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Nested;
import org.junit.jupiter.api.extension.ExtensionContext;
import org.junit.jupiter.api.extension.ParameterContext;
import org.junit.jupiter.api.extension.ParameterResolutionException;
import org.junit.jupiter.api.extension.ParameterResolver;
import qorv.reader.Reader;
import qorv.simulator.CpuCardBuilder;
import qorv.simulator.MemoryCardBuilder;
import qorv.simulator.SimulatedCpuCard;
import qorv.simulator.SimulatedMemoryCard;
import qorv.simulator.SimulatedReader;

/**
 * Gives a test method a simulated reader of its own, with the cards {@link CardsInField} says,
 * and closes it when the method ends. A method (or its {@code @BeforeEach} and
 * {@code @AfterEach} methods) asks for any of:
 * <ul>
 * <li>{@link SimulatedReader}: the reader, attached on a port of its own ({@link SimulatedReader#port()}
 * is what the program under test opens);</li>
 * <li>{@link Reader}: the same reader, opened as a program opens it;</li>
 * <li>{@link SimulatedMemoryCard}, {@link SimulatedCpuCard}: the cards in its field.</li>
 * </ul>
 * Every parameter of one test method gets the same reader and cards. Test methods running in
 * parallel each have their own, and never see each other's cards.
 *
 * <pre>{@code
 * @ExtendWith(SimulatedReaderExtension.class)
 * class PurseTest {
 *     @Test
 *     void aFreshCardIsFound(Reader reader) {
 *         assertEquals("C25A197E", reader.findCard().uidHex());
 *     }
 * }
 * }</pre>
 */
public final class SimulatedReaderExtension implements ParameterResolver {
    private static final ExtensionContext.Namespace NAMESPACE =
        ExtensionContext.Namespace.create(SimulatedReaderExtension.class);
    private static final int MOST_IMAGE_BYTES = 1 << 20;

    /** Creates the extension; JUnit does, for {@code @ExtendWith}. */
    public SimulatedReaderExtension() {
    }

    /** One test method's reader and cards, closed with its store. */
    static final class Fixture implements ExtensionContext.Store.CloseableResource {
        final SimulatedReader reader;
        SimulatedMemoryCard memory;
        SimulatedCpuCard cpu;
        Reader opened;

        Fixture(SimulatedReader reader) {
            this.reader = reader;
        }

        @Override
        public void close() {
            reader.close();  // and the Reader it opened
        }
    }

    @Override
    public boolean supportsParameter(ParameterContext parameter, ExtensionContext extension) {
        Class<?> type = parameter.getParameter().getType();
        return type == SimulatedReader.class || type == Reader.class || type == SimulatedMemoryCard.class
            || type == SimulatedCpuCard.class;
    }

    @Override
    public Object resolveParameter(ParameterContext parameter, ExtensionContext extension) {
        Fixture fixture = extension.getStore(NAMESPACE).getOrComputeIfAbsent(Fixture.class,
            key -> setUp(cardsInField(extension), extension.getRequiredTestClass()), Fixture.class);
        Class<?> type = parameter.getParameter().getType();
        if (type == SimulatedReader.class) {
            return fixture.reader;
        }
        if (type == Reader.class) {
            if (fixture.opened == null) {
                fixture.opened = fixture.reader.open();
            }
            return fixture.opened;
        }
        Object card = type == SimulatedMemoryCard.class ? fixture.memory : fixture.cpu;
        if (card == null) {
            throw new ParameterResolutionException("the simulated reader's field holds no "
                + (type == SimulatedMemoryCard.class ? "memory card" : "CPU card") + " for " + parameter.getParameter()
                + ": see @CardsInField");
        }
        return card;
    }

    /**
     * The annotation nearest the test method: on one of its parameters, on it, on its class, or
     * on the classes a {@code @Nested} class is inside, innermost first; null for none. The same
     * for every parameter, those of {@code @BeforeEach} methods included.
     */
    private static CardsInField cardsInField(ExtensionContext extension) {
        Method method = extension.getTestMethod().orElse(null);
        if (method != null) {
            for (Parameter parameter : method.getParameters()) {
                CardsInField found = parameter.getAnnotation(CardsInField.class);
                if (found != null) {
                    return found;
                }
            }
            CardsInField found = method.getAnnotation(CardsInField.class);
            if (found != null) {
                return found;
            }
        }
        for (Class<?> testClass : testClasses(extension.getRequiredTestClass())) {
            CardsInField found = testClass.getAnnotation(CardsInField.class);
            if (found != null) {
                return found;
            }
        }
        return null;
    }

    /**
     * The test class, then the classes it is {@code @Nested} in, innermost first: where the
     * annotation and the builders it names are looked for, with the classes each extends (a nested
     * class, not static, cannot declare a static builder).
     */
    private static List<Class<?>> testClasses(Class<?> testClass) {
        List<Class<?>> classes = new ArrayList<>();
        for (Class<?> each = testClass; each != null;
            each = each.isAnnotationPresent(Nested.class) ? each.getEnclosingClass() : null) {
            classes.add(each);
        }
        return classes;
    }

    private static Fixture setUp(CardsInField cards, Class<?> testClass) {
        // Everything is made before the reader is attached: a card that cannot be made leaves nothing attached.
        MemoryCardBuilder memory = cards == null ? MemoryCardBuilder.oneK("C25A197E") : memoryCard(cards, testClass);
        CpuCardBuilder cpu = cards == null || cards.cpu() ? CpuCardBuilder.standard() : null;
        if (cards != null && !cards.cpuCard().isEmpty()) {
            cpu = built(testClass, cards.cpuCard(), CpuCardBuilder.class);
        }
        LocalDateTime clock = cards == null || cards.clock().isEmpty() ? null : clock(cards.clock());
        SimulatedReader reader = SimulatedReader.attach();
        Fixture fixture = new Fixture(reader);
        try {
            if (clock != null) {
                reader.setClock(clock);
            }
            if (memory != null) {
                fixture.memory = reader.insert(memory);
            }
            if (cpu != null) {
                fixture.cpu = reader.insert(cpu);
            }
            return fixture;
        } catch (RuntimeException e) {
            reader.close();
            throw new ParameterResolutionException("the cards of @CardsInField could not be made: " + e.getMessage(), e);
        }
    }

    private static MemoryCardBuilder memoryCard(CardsInField cards, Class<?> testClass) {
        if (!cards.memory()) {
            return null;
        }
        if (!cards.memoryCard().isEmpty()) {
            return built(testClass, cards.memoryCard(), MemoryCardBuilder.class);
        }
        if (!cards.image().isEmpty()) {
            try {
                return image(cards.image(), testClass);
            } catch (IOException | IllegalArgumentException e) {
                throw new ParameterResolutionException("@CardsInField(image = \"" + cards.image() + "\"): " + e.getMessage(),
                    e);
            }
        }
        try {
            return cards.fourK() ? MemoryCardBuilder.fourK(cards.uid()) : MemoryCardBuilder.oneK(cards.uid());
        } catch (IllegalArgumentException e) {
            throw new ParameterResolutionException("@CardsInField(uid = \"" + cards.uid() + "\"): " + e.getMessage(), e);
        }
    }

    /** The card of an image: a resource next to the test class, or else a file. */
    private static MemoryCardBuilder image(String name, Class<?> testClass) throws IOException {
        URL resource = testClass.getResource(name);
        if (resource == null) {
            Path file = Paths.get(name);
            if (!Files.isRegularFile(file)) {
                throw new IOException("no such resource next to " + testClass.getName() + ", and no such file");
            }
            return MemoryCardBuilder.fromImage(file);
        }
        try (InputStream in = resource.openStream()) {
            ByteArrayOutputStream content = new ByteArrayOutputStream();
            byte[] chunk = new byte[8192];
            for (int n; (n = in.read(chunk)) > 0; ) {
                content.write(chunk, 0, n);
                if (content.size() > MOST_IMAGE_BYTES) {
                    throw new IOException("more than " + MOST_IMAGE_BYTES + " bytes: no card image");
                }
            }
            return MemoryCardBuilder.fromImage(content.toByteArray());
        }
    }

    private static <T> T built(Class<?> testClass, String methodName, Class<T> type) {
        List<Class<?>> classes = testClasses(testClass);
        Method method = null;
        for (int i = 0; i < classes.size() && method == null; i++) {
            for (Class<?> each = classes.get(i); each != null && method == null; each = each.getSuperclass()) {
                try {
                    method = each.getDeclaredMethod(methodName);
                } catch (NoSuchMethodException e) {
                    // looked for in the class it extends next, then in the class it is nested in
                }
            }
        }
        if (method == null) {
            throw new ParameterResolutionException("@CardsInField names " + methodName + "(), which "
                + testClass.getName() + " does not declare, nor any class it extends"
                + (classes.size() > 1 ? " or is nested in" : "") + " (a static method with no parameters)");
        }
        if (!Modifier.isStatic(method.getModifiers()) || method.getReturnType() != type) {
            throw new ParameterResolutionException("@CardsInField names " + methodName + "(), which must be static and"
                + " return " + type.getSimpleName());
        }
        try {
            method.setAccessible(true);
            return type.cast(method.invoke(null));
        } catch (IllegalAccessException | InvocationTargetException e) {
            Throwable cause = e instanceof InvocationTargetException ? e.getCause() : e;
            throw new ParameterResolutionException(methodName + "() failed: " + cause, cause);
        }
    }

    private static LocalDateTime clock(String text) {
        try {
            return LocalDateTime.parse(text);
        } catch (DateTimeParseException e) {
            throw new ParameterResolutionException("@CardsInField(clock = \"" + text + "\") is no ISO date and time"
                + " such as 2030-06-15T12:00:00", e);
        }
    }
}
