/**
 * The reader as {@code javax.smartcardio} terminals, through the security provider {@link qorv.smartcardio.JavaTQ640Provider}.
 */
package qorv.smartcardio;
