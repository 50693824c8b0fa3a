package qorv.simulator.junit;

import java.lang.annotation.Documented;
import java.lang.annotation.ElementType;
import java.lang.annotation.Inherited;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;

/**
 * The cards in the field of the simulated reader {@link SimulatedReaderExtension} gives a test
 * method: on one of its parameters, on the method, on the test class (or a class it extends), or
 * on a class that a {@code @Nested} test class is in (the nearest counts); every parameter of the
 * method and of its {@code @BeforeEach} methods gets that one reader and its cards. The builders
 * it names are static methods of the test class, of a class it extends, or of a class it is nested
 * in. Without it, the
 * field holds what the simulated reader's own field holds: a fresh 1K memory card with UID
 * {@code C25A197E} and the simulated reader's own CPU card.
 *
 * <pre>{@code
 * @Test
 * @CardsInField(memoryCard = "purse")        // static MemoryCardBuilder purse() of the test class
 * void chargesThePurse(SimulatedReader reader, SimulatedMemoryCard purse) { ... }
 *
 * @Test
 * @CardsInField(image = "blank-4k.img", cpu = false)
 * void readsAnImage(Reader reader) { ... }
 * }</pre>
 */
@Documented
@Inherited
@Retention(RetentionPolicy.RUNTIME)
@Target({ElementType.PARAMETER, ElementType.METHOD, ElementType.TYPE})
public @interface CardsInField {
    /**
     * The UID of a fresh memory card, in hex, byte 0 first; made when neither
     * {@link #memoryCard()} nor {@link #image()} is given.
     *
     * @return the UID
     */
    String uid() default "C25A197E";

    /**
     * Whether the fresh memory card is a 4K card, rather than a 1K card.
     *
     * @return whether it is a 4K card
     */
    boolean fourK() default false;

    /**
     * A card image (raw or hex text) to make the memory card from: a resource next to the test
     * class (as {@link Class#getResource} finds it), or else a file.
     *
     * @return the image's name, or empty for none
     */
    String image() default "";

    /**
     * The name of a static method of the test class, taking no arguments, that returns the
     * {@link qorv.simulator.MemoryCardBuilder} of the memory card.
     *
     * @return the method's name, or empty for none
     */
    String memoryCard() default "";

    /**
     * Whether a memory card is in the field at all.
     *
     * @return whether there is one
     */
    boolean memory() default true;

    /**
     * Whether the simulated reader's own CPU card is in the contact slot, when
     * {@link #cpuCard()} names no method.
     *
     * @return whether there is one
     */
    boolean cpu() default true;

    /**
     * The name of a static method of the test class, taking no arguments, that returns the
     * {@link qorv.simulator.CpuCardBuilder} of the CPU card in the slot.
     *
     * @return the method's name, or empty for none
     */
    String cpuCard() default "";

    /**
     * The reader's clock, held there until the test moves it: an ISO date and time such as
     * {@code 2030-06-15T12:00:00}; empty for the host's time, running.
     *
     * @return the date and time, or empty
     */
    String clock() default "";
}
