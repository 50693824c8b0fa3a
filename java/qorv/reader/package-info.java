/**
 * A Java-shaped API over {@link qorv.JavaTQ640}: a {@link qorv.reader.Reader} opened on a port,
 * its {@link qorv.reader.MemoryCard} and {@link qorv.reader.CpuCard}, bytes as {@code byte[]},
 * failures as {@link qorv.reader.ReaderException}.
 */
package qorv.reader;
