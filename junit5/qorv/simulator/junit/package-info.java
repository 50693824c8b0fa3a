/**
 * The JUnit 5 extension of the test kit ({@code qorv.simulator}): {@link
 * qorv.simulator.junit.SimulatedReaderExtension} gives each test method a simulated reader of its
 * own with the cards {@link qorv.simulator.junit.CardsInField} names, and closes it after. It
 * ships in a jar of its own, {@code javaTQ640-junit5}, so that JUnit never becomes a dependency
 * of the library itself.
 */
package qorv.simulator.junit;
