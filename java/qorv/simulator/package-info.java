/**
 * Test support: simulated readers a test attaches and controls from outside, so that a program's
 * own tests need no reader on the desk. A test gives each {@link qorv.simulator.SimulatedReader}
 * the cards it wants ({@link qorv.simulator.MemoryCardBuilder}, {@link qorv.simulator.CpuCardBuilder}),
 * takes them out or puts them in now or at a chosen moment ({@link qorv.simulator.ReaderCall}),
 * cuts a write short ({@link qorv.simulator.Interruption}), sets the clock, and looks at the cards
 * afterwards ({@link qorv.simulator.SimulatedMemoryCard}); the program drives the reader as it
 * would a real one. The JUnit 5 extension in {@code javaTQ640-junit5} hands a test method its
 * reader and cards; this package itself needs no test framework.
 */
package qorv.simulator;
