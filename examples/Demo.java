import qorv.JavaTQ640;

/**
 * A whole session with the reader through qorv.JavaTQ640: the reader's peripherals, a memory
 * card (keys, blocks, a value block), a CPU card (reset, APDUs), the clock and the EEPROM.
 */
public class Demo {
    private static int failures = 0;

    public static void main(String[] args) {
        int handle = JavaTQ640.qo_init(1, 9600);
        System.out.printf("open reader on port 1 at 9600 baud   -> handle %d%n", handle);
        if (handle <= 0) {
            System.exit(1);
        }

        step("beep 100 ms", JavaTQ640.qo_beep(handle, 10));
        step("display \"WELCOME\"", JavaTQ640.qo_disp_str(handle, chars("WELCOME")));

        int[] atqa = new int[1];
        int[] uid = new int[1];
        short[] sak = new short[1];
        step("request (all cards)", JavaTQ640.qo_request(handle, 1, atqa));
        step("anticollision", JavaTQ640.qo_anticoll(handle, 0, uid));
        step("select", JavaTQ640.qo_select(handle, uid[0], sak));
        System.out.printf("  card UID %s  ATQA %04X  SAK %02X%n", hex(uidBytes(uid[0])), atqa[0], sak[0]);

        char[] key = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        step("load key A for sector 1: " + hex(key), JavaTQ640.qo_load_key(handle, 0, 1, key));
        step("authenticate sector 1 with key A", JavaTQ640.qo_authentication(handle, 0, 1));
        char[] block = chars("Hello, card 0001");
        step("write block 4: " + hex(block), JavaTQ640.qo_write(handle, 4, block));
        char[] readBack = new char[16];
        step("read block 4", JavaTQ640.qo_read(handle, 4, readBack));
        System.out.printf("  block 4: %s  \"%s\"%n", hex(readBack), new String(readBack));

        step("make block 5 a value block of 100", JavaTQ640.qo_initval(handle, 5, 100));
        step("increment block 5 by 25", JavaTQ640.qo_increment(handle, 5, 25));
        step("transfer to block 5", JavaTQ640.qo_transfer(handle, 5));
        int[] value = new int[1];
        step("read the value of block 5", JavaTQ640.qo_readval(handle, 5, value));
        System.out.printf("  value: %d%n", value[0]);
        char[] valueBlock = new char[16];
        JavaTQ640.qo_read(handle, 5, valueBlock);
        System.out.printf("  block 5: %s%n", hex(valueBlock));
        step("halt the card", JavaTQ640.qo_halt(handle));

        short[] length = new short[1];
        char[] reply = new char[255];
        step("reset the CPU card", JavaTQ640.qo_cpureset(handle, length, reply));
        System.out.printf("  ATR: %s%n", hex(reply, length[0]));
        apdu(handle, "SELECT file 0001", 0x00, 0xA4, 0x00, 0x00, 0x02, 0x00, 0x01);  // 61 13: its FCI waits
        apdu(handle, "GET RESPONSE (the FCI)", 0x00, 0xC0, 0x00, 0x00, 0x13);
        apdu(handle, "READ BINARY 16 bytes", 0x00, 0xB0, 0x00, 0x00, 0x10);
        apdu(handle, "GET CHALLENGE", 0x00, 0x84, 0x00, 0x00, 0x08);
        step("power the CPU card down", JavaTQ640.qo_cpudown(handle));

        char[] clock = new char[7];
        step("read the clock (BCD)", JavaTQ640.qo_gettime(handle, clock));
        System.out.printf("  clock: %s  (YY MM DD hh mm ss weekday)%n", hex(clock));
        char[] newYear = {0x27, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00};
        step("set the clock to 2027-01-01 00:00:00", JavaTQ640.qo_settime(handle, newYear));
        step("read the clock (binary)", JavaTQ640.qo_gettimehex(handle, clock));
        System.out.printf("  clock: 20%02d-%02d-%02d %02d:%02d:%02d weekday %d%n",
            (int) clock[0], (int) clock[1], (int) clock[2], (int) clock[3], (int) clock[4],
            (int) clock[5], (int) clock[6]);

        char[] eeprom = {0xCA, 0xFE, 0xBA, 0xBE};
        step("write EEPROM at 0x40: " + hex(eeprom), JavaTQ640.qo_swr_eeprom(handle, 0x40, 4, eeprom));
        char[] eepromBack = new char[4];
        step("read EEPROM at 0x40", JavaTQ640.qo_srd_eeprom(handle, 0x40, 4, eepromBack));
        System.out.printf("  EEPROM: %s%n", hex(eepromBack));

        step("close the reader", JavaTQ640.qo_exit(handle));
        System.out.println(failures == 0 ? "session complete" : failures + " steps failed");
        System.exit(failures == 0 ? 0 : 1);
    }

    private static void apdu(int handle, String name, int... bytes) {
        char[] command = new char[bytes.length];
        for (int i = 0; i < bytes.length; i++) {
            command[i] = (char) bytes[i];
        }
        short[] length = new short[1];
        char[] reply = new char[255];
        step("APDU " + name + ": " + hex(command),
            JavaTQ640.qo_cpuapdu(handle, (short) command.length, command, length, reply));
        System.out.printf("  reply: %s%n", hex(reply, length[0]));
    }

    private static void step(String what, int status) {
        System.out.printf("%-38s -> status %d%n", what, status);
        if (status != 0) {
            failures++;
        }
    }

    private static char[] chars(String text) {
        return text.toCharArray();
    }

    private static char[] uidBytes(int uid) {
        return new char[] {(char) (uid & 0xFF), (char) ((uid >> 8) & 0xFF),
            (char) ((uid >> 16) & 0xFF), (char) ((uid >>> 24) & 0xFF)};
    }

    private static String hex(char[] bytes) {
        return hex(bytes, bytes.length);
    }

    private static String hex(char[] bytes, int count) {
        StringBuilder text = new StringBuilder();
        for (int i = 0; i < count; i++) {
            text.append(i == 0 ? "" : " ").append(String.format("%02X", (int) bytes[i]));
        }
        return text.toString();
    }
}
