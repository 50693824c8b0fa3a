package qorv.bench;

/** The floor: native methods with the bridge's Java signatures whose bodies do nothing. */
public final class Floor {
    static {
        System.loadLibrary("benchfloor");
    }

    private Floor() {
    }

    public static native short qo_halt(int handle);
    public static native short qo_card(int handle, int a, int[] cell);
    public static native short qo_write(int handle, int a, char[] data);
    public static native short qo_read(int handle, int a, char[] data);
    public static native short qo_srd_eeprom(int handle, int a, int count, char[] data);
    public static native short qo_gettime(int handle, char[] data);
    public static native short qo_cpuapdu(int handle, short count, char[] command, short[] cell, char[] reply);
}
