package qorv.bench;

import static java.lang.foreign.ValueLayout.ADDRESS;
import static java.lang.foreign.ValueLayout.JAVA_BYTE;
import static java.lang.foreign.ValueLayout.JAVA_INT;
import static java.lang.foreign.ValueLayout.JAVA_SHORT;

import java.lang.foreign.Arena;
import java.lang.foreign.FunctionDescriptor;
import java.lang.foreign.Linker;
import java.lang.foreign.MemorySegment;
import java.lang.foreign.SymbolLookup;
import java.lang.invoke.MethodHandle;
import java.nio.file.Path;

/**
 * The Foreign Function and Memory API (JDK 22 and newer) reaching the reader library with the
 * bridge's marshalling done in Java: zero-filled 512-byte buffers, low bytes in, zero-extended
 * bytes out, the same checks and statuses.
 */
final class FfmCalls implements Calls {
    private static final Linker LINKER = Linker.nativeLinker();
    private static final SymbolLookup READER =
        SymbolLookup.libraryLookup(Path.of(System.getProperty("bench.reader")), Arena.global());

    private static MethodHandle function(String name, FunctionDescriptor descriptor) {
        return LINKER.downcallHandle(READER.find(name).orElseThrow(), descriptor);
    }

    private static final MethodHandle HALT = function("qo_halt", FunctionDescriptor.of(JAVA_SHORT, JAVA_INT));
    private static final MethodHandle CARD =
        function("qo_card", FunctionDescriptor.of(JAVA_SHORT, JAVA_INT, JAVA_INT, ADDRESS));
    private static final MethodHandle WRITE =
        function("qo_write", FunctionDescriptor.of(JAVA_SHORT, JAVA_INT, JAVA_INT, ADDRESS));
    private static final MethodHandle READ =
        function("qo_read", FunctionDescriptor.of(JAVA_SHORT, JAVA_INT, JAVA_INT, ADDRESS));
    private static final MethodHandle SRD_EEPROM =
        function("qo_srd_eeprom", FunctionDescriptor.of(JAVA_SHORT, JAVA_INT, JAVA_INT, JAVA_INT, ADDRESS));
    private static final MethodHandle GETTIME =
        function("qo_gettime", FunctionDescriptor.of(JAVA_SHORT, JAVA_INT, ADDRESS));
    private static final MethodHandle CPUAPDU = function("qo_cpuapdu",
        FunctionDescriptor.of(JAVA_SHORT, JAVA_INT, JAVA_INT, ADDRESS, ADDRESS, ADDRESS));

    private final Arena arena = Arena.ofConfined();
    private final MemorySegment buffer = arena.allocate(512);
    private final MemorySegment send = arena.allocate(512);
    private final MemorySegment value = arena.allocate(JAVA_INT);
    private final MemorySegment replyLength = arena.allocate(JAVA_BYTE);


    private MemorySegment input(MemorySegment segment, char[] data, int count) {
        segment.fill((byte) 0);
        for (int i = 0; i < count; i++) {
            segment.set(JAVA_BYTE, i, (byte) data[i]);
        }
        return segment;
    }

    private static void output(MemorySegment segment, char[] data, int count) {
        for (int i = 0; i < count; i++) {
            data[i] = i < 512 ? (char) (segment.get(JAVA_BYTE, i) & 0xFF) : 0;
        }
    }

    public short halt(int h) {
        try {
            return (short) HALT.invokeExact(h);
        } catch (Throwable e) {
            throw new IllegalStateException(e);
        }
    }

    public short card(int h, int a, int[] cell) {
        if (cell == null || cell.length < 1) {
            return -1;
        }
        value.set(JAVA_INT, 0, 0);
        short status;
        try {
            status = (short) CARD.invokeExact(h, a, value);
        } catch (Throwable e) {
            throw new IllegalStateException(e);
        }
        cell[0] = value.get(JAVA_INT, 0);
        return status;
    }

    public short write(int h, int a, char[] data) {
        if (data == null || data.length < 16) {
            return -1;
        }
        MemorySegment segment = input(buffer, data, 16);
        try {
            return (short) WRITE.invokeExact(h, a, segment);
        } catch (Throwable e) {
            throw new IllegalStateException(e);
        }
    }

    public short read(int h, int a, char[] data) {
        if (data == null || data.length < 16) {
            return -1;
        }
        buffer.fill((byte) 0);
        short status;
        try {
            status = (short) READ.invokeExact(h, a, buffer);
        } catch (Throwable e) {
            throw new IllegalStateException(e);
        }
        if (status != 0) {
            return -1;
        }
        output(buffer, data, 16);
        return 0;
    }

    public short srdEeprom(int h, int a, int count, char[] data) {
        if (data == null || count < 0 || count > 512 || data.length < count) {
            return -1;
        }
        buffer.fill((byte) 0);
        short status;
        try {
            status = (short) SRD_EEPROM.invokeExact(h, a, count, buffer);
        } catch (Throwable e) {
            throw new IllegalStateException(e);
        }
        if (status != 0) {
            return -1;
        }
        output(buffer, data, count);
        return 0;
    }

    public short gettime(int h, char[] data) {
        if (data == null) {
            return -1;
        }
        buffer.fill((byte) 0);
        short status;
        try {
            status = (short) GETTIME.invokeExact(h, buffer);
        } catch (Throwable e) {
            throw new IllegalStateException(e);
        }
        if (status != 0) {
            return -1;
        }
        output(buffer, data, data.length);
        return 0;
    }

    public short cpuapdu(int h, short count, char[] command, short[] cell, char[] reply) {
        if (command == null || cell == null || cell.length < 1 || reply == null || count < 0
            || count > 512 || command.length < count) {
            return -1;
        }
        MemorySegment out = input(send, command, count);
        buffer.fill((byte) 0);
        replyLength.set(JAVA_BYTE, 0, (byte) 0);
        short status;
        try {
            status = (short) CPUAPDU.invokeExact(h, (int) count, out, replyLength, buffer);
        } catch (Throwable e) {
            throw new IllegalStateException(e);
        }
        int length = replyLength.get(JAVA_BYTE, 0) & 0xFF;
        if (status != 0 || reply.length < length) {
            return -1;
        }
        output(buffer, reply, length);
        cell[0] = (short) length;
        return 0;
    }
}
