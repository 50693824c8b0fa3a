/**
 * NDEF, as phones read tags: {@link qorv.ndef.NdefRecord} and {@link qorv.ndef.NdefMessage}
 * encoded and decoded as pure functions over bytes; a memory card's application directory
 * ({@link qorv.ndef.ApplicationDirectory}); and {@link qorv.ndef.NdefCard}, which formats a card
 * for NDEF and reads and writes its message through {@link qorv.reader.MemoryCard}; and
 * {@link qorv.ndef.NdefCardImage}, the same layout over a card image, with no reader, for tests
 * on simulated cards.
 *
 * <pre>{@code
 * try (Reader reader = Reader.open(1, 9600)) {
 *     NdefCard tag = new NdefCard(reader.findCard());
 *     tag.writeMessage(new NdefMessage(NdefRecord.createUri("https://example.org")));
 * }
 * }</pre>
 */
package qorv.ndef;
