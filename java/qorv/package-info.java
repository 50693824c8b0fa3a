/**
 * The card reader's command set for Java: {@link qorv.JavaTQ640}, one native method per function of the reader library, and the loader of its native bridge.
 */
package qorv;
