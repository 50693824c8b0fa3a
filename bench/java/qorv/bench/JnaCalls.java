package qorv.bench;

import com.sun.jna.Memory;
import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;

/**
 * A JNA direct-mapped binding of the reader library doing the bridge's marshalling in Java:
 * a zero-filled 512-byte buffer per call, low bytes in, zero-extended bytes out, the same
 * checks and statuses.
 */
final class JnaCalls implements Calls {
    static {
        Native.register(JnaCalls.class, NativeLibrary.getInstance(System.getProperty("bench.reader")));
    }

    private static native short qo_halt(int handle);
    private static native short qo_card(int handle, int a, int[] value);
    private static native short qo_write(int handle, int a, Memory data);
    private static native short qo_read(int handle, int a, Memory data);
    private static native short qo_srd_eeprom(int handle, int a, int count, Memory data);
    private static native short qo_gettime(int handle, Memory data);
    private static native short qo_cpuapdu(int handle, int count, Memory command, byte[] length, Memory reply);

    private final Memory buffer = new Memory(512);
    private final Memory send = new Memory(512);
    private final byte[] bytes = new byte[512];
    private final int[] value = new int[1];
    private final byte[] replyLength = new byte[1];

    private Memory zeroed(Memory memory) {
        memory.clear();
        return memory;
    }

    private Memory input(char[] data, int count) {
        Memory memory = zeroed(buffer);
        for (int i = 0; i < count; i++) {
            bytes[i] = (byte) data[i];
        }
        memory.write(0, bytes, 0, count);
        return memory;
    }

    private void output(Memory memory, char[] data, int count) {
        memory.read(0, bytes, 0, Math.min(count, 512));
        for (int i = 0; i < count; i++) {
            data[i] = i < 512 ? (char) (bytes[i] & 0xFF) : 0;
        }
    }

    public short halt(int h) {
        return qo_halt(h);
    }

    public short card(int h, int a, int[] cell) {
        if (cell == null || cell.length < 1) {
            return -1;
        }
        value[0] = 0;
        short status = qo_card(h, a, value);
        cell[0] = value[0];
        return status;
    }

    public short write(int h, int a, char[] data) {
        if (data == null || data.length < 16) {
            return -1;
        }
        return qo_write(h, a, input(data, 16));
    }

    public short read(int h, int a, char[] data) {
        if (data == null || data.length < 16) {
            return -1;
        }
        Memory memory = zeroed(buffer);
        if (qo_read(h, a, memory) != 0) {
            return -1;
        }
        output(memory, data, 16);
        return 0;
    }

    public short srdEeprom(int h, int a, int count, char[] data) {
        if (data == null || count < 0 || count > 512 || data.length < count) {
            return -1;
        }
        Memory memory = zeroed(buffer);
        if (qo_srd_eeprom(h, a, count, memory) != 0) {
            return -1;
        }
        output(memory, data, count);
        return 0;
    }

    public short gettime(int h, char[] data) {
        if (data == null) {
            return -1;
        }
        Memory memory = zeroed(buffer);
        if (qo_gettime(h, memory) != 0) {
            return -1;
        }
        output(memory, data, data.length);
        return 0;
    }

    public short cpuapdu(int h, short count, char[] command, short[] cell, char[] reply) {
        if (command == null || cell == null || cell.length < 1 || reply == null || count < 0
            || count > 512 || command.length < count) {
            return -1;
        }
        Memory out = zeroed(send);
        for (int i = 0; i < count; i++) {
            bytes[i] = (byte) command[i];
        }
        out.write(0, bytes, 0, count);
        Memory in = zeroed(buffer);
        replyLength[0] = 0;
        if (qo_cpuapdu(h, count, out, replyLength, in) != 0) {
            return -1;
        }
        int length = replyLength[0] & 0xFF;
        if (reply.length < length) {
            return -1;
        }
        output(in, reply, length);
        cell[0] = (short) length;
        return 0;
    }
}
