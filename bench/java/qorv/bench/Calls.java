package qorv.bench;

/**
 * The seven measured calls, each one way of reaching the reader library with the bridge's Java
 * types: byte-carrier char[] arrays, result cells, a short status.
 */
public interface Calls {
    short halt(int handle);
    short card(int handle, int a, int[] cell);
    short write(int handle, int a, char[] data);
    short read(int handle, int a, char[] data);
    short srdEeprom(int handle, int a, int count, char[] data);
    short gettime(int handle, char[] data);
    short cpuapdu(int handle, short count, char[] command, short[] cell, char[] reply);
}
