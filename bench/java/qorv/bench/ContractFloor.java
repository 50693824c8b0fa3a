package qorv.bench;

/**
 * The contract floor: native methods making the JNI calls the bridge must make, in its order,
 * and calling the same reader function, without filling or copying any buffer.
 */
public final class ContractFloor {
    static {
        System.loadLibrary("benchfloor");
    }

    private ContractFloor() {
    }

    public static native short qo_halt(int handle);
    public static native short qo_card(int handle, int a, int[] cell);
    public static native short qo_write(int handle, int a, char[] data);
    public static native short qo_read(int handle, int a, char[] data);
    public static native short qo_srd_eeprom(int handle, int a, int count, char[] data);
    public static native short qo_gettime(int handle, char[] data);
    public static native short qo_cpuapdu(int handle, short count, char[] command, short[] cell, char[] reply);
}
