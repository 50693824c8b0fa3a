package qorv;

/**
 * The card reader's whole command set, one native method per function of the reader library.
 *
 * <p>Byte arrays travel as {@code char[]}: each element carries one byte in its low 8 bits;
 * bytes coming back arrive as values 0 to 255. Result cells are one-element {@code int[]} or
 * {@code short[]} arrays. Every method returns the reader library's status (0 for success) or
 * -1 when the bridge refuses the call or, for methods that read data back, when the library
 * failed. The bridge keeps no state; the reader handle from {@link #qo_init} is passed back with
 * every call.
 *
 * <p>The native bridge is loaded when the class is first used: from {@code java.library.path}
 * if it is there, otherwise from this jar. The system property {@code javatq640.reader} names a
 * reader library to load first; {@code javatq640.tmpdir} names the folder the bridge is
 * extracted to.
 */
public class JavaTQ640 {
    static {
        NativeLoader.load();
    }

    public JavaTQ640() {
    }

    public static native int qo_init(int a, int b);
    public static native short qo_exit(int handle);
    public static native short qo_request(int handle, int a, int[] cell);
    public static native short qo_anticoll(int handle, int a, int[] cell);
    public static native short qo_select(int handle, int a, short[] cell);
    public static native short qo_card(int handle, int a, int[] cell);
    public static native short qo_halt(int handle);

    public static native short qo_load_key(int handle, int a, int b, char[] key);
    public static native short qo_authentication(int handle, int a, int b);
    public static native short qo_read(int handle, int a, char[] data);
    public static native short qo_write(int handle, int a, char[] data);
    public static native short qo_initval(int handle, int a, int b);
    public static native short qo_readval(int handle, int a, int[] cell);
    public static native short qo_increment(int handle, int a, int b);
    public static native short qo_decrement(int handle, int a, int b);
    public static native short qo_transfer(int handle, int a);
    public static native short qo_restore(int handle, int a);

    public static native short qo_cpureset(int handle, short[] cell, char[] reply);
    public static native short qo_cpuapdu(int handle, short count, char[] command, short[] cell, char[] reply);
    public static native short qo_cpuapdusource(int handle, short count, char[] command, short[] cell, char[] reply);
    public static native short qo_cpudown(int handle);

    public static native short qo_beep(int handle, int a);
    public static native short qo_setbright(int handle, int a);
    public static native short qo_ctl_mode(int handle, int a);
    public static native short qo_disp_mode(int handle, int a);
    public static native short qo_disp_str(int handle, char[] text);
    public static native short qo_high_disp(int handle, int a, short count, char[] data);

    public static native short qo_gettime(int handle, char[] data);
    public static native short qo_gettimehex(int handle, char[] data);
    public static native short qo_settime(int handle, char[] data);
    public static native short qo_settimehex(int handle, char[] data);
    public static native short qo_swr_eeprom(int handle, int a, int count, char[] data);
    public static native short qo_srd_eeprom(int handle, int a, int count, char[] data);
}
