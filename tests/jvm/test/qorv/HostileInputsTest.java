package qorv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.function.Supplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import qorv.testing.ScriptedReader;

/**
 * Every array-taking method against null arrays, empty arrays and cells, negative and oversized
 * counts and oversized texts: each gives what the method's rules say, the library is reached
 * only when the call is carried out, and a refused call changes no cell.
 */
class HostileInputsTest {
    static final int REFUSED = -1;
    static final boolean CALLED = true;
    static final boolean NOT_CALLED = false;

    static char[] chars(int length) {
        return new char[length];
    }

    static final short[] CELL = {42};

    static Stream<Arguments> cases() {
        char[] block = chars(16);
        char[] key = chars(6);
        char[] big = chars(70000);
        return Stream.of(
            // null arrays
            c("request null cell", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_request(1, 0, null)),
            c("anticoll null cell", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_anticoll(1, 0, null)),
            c("select null cell", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_select(1, 0, null)),
            c("card null cell", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_card(1, 0, null)),
            c("readval null cell", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_readval(1, 0, null)),
            c("load_key null key", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_load_key(1, 0, 0, null)),
            c("read null data", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_read(1, 0, null)),
            c("write null data", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_write(1, 0, null)),
            c("cpureset null cell", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_cpureset(1, null, block)),
            c("cpureset null reply", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_cpureset(1, CELL, null)),
            c("cpuapdu null command", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_cpuapdu(1, (short) 0, null, CELL, block)),
            c("cpuapdu null cell", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_cpuapdu(1, (short) 2, block, null, block)),
            c("cpuapdu null reply", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_cpuapdu(1, (short) 2, block, CELL, null)),
            c("cpuapdusource null command", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_cpuapdusource(1, (short) 0, null, CELL, block)),
            c("cpuapdusource null cell", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_cpuapdusource(1, (short) 2, block, null, block)),
            c("cpuapdusource null reply", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_cpuapdusource(1, (short) 2, block, CELL, null)),
            c("disp_str null text", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_disp_str(1, null)),
            c("high_disp null data", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_high_disp(1, 0, (short) 0, null)),
            c("gettime null data", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_gettime(1, null)),
            c("gettimehex null data", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_gettimehex(1, null)),
            c("settime null data", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_settime(1, null)),
            c("settimehex null data", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_settimehex(1, null)),
            c("swr_eeprom null data", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_swr_eeprom(1, 0, 0, null)),
            c("srd_eeprom null data", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_srd_eeprom(1, 0, 0, null)),
            // empty arrays and cells
            c("request empty cell", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_request(1, 0, new int[0])),
            c("anticoll empty cell", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_anticoll(1, 0, new int[0])),
            c("select empty cell", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_select(1, 0, new short[0])),
            c("card empty cell", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_card(1, 0, new int[0])),
            c("readval empty cell", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_readval(1, 0, new int[0])),
            c("load_key empty key", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_load_key(1, 0, 0, chars(0))),
            c("read empty data", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_read(1, 0, chars(0))),
            c("write empty data", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_write(1, 0, chars(0))),
            c("cpureset empty cell", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_cpureset(1, new short[0], block)),
            c("cpureset empty reply, empty answer", 0, CALLED, () -> JavaTQ640.qo_cpureset(1, CELL, chars(0))),
            c("cpuapdu empty command, count 0", 0, CALLED, () -> JavaTQ640.qo_cpuapdu(1, (short) 0, chars(0), CELL, block)),
            c("cpuapdu empty command, count 1", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_cpuapdu(1, (short) 1, chars(0), CELL, block)),
            c("cpuapdu empty cell", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_cpuapdu(1, (short) 2, block, new short[0], block)),
            c("cpuapdusource empty reply, empty answer", 0, CALLED, () -> JavaTQ640.qo_cpuapdusource(1, (short) 2, block, CELL, chars(0))),
            c("disp_str empty text", 0, CALLED, () -> JavaTQ640.qo_disp_str(1, chars(0))),
            c("high_disp empty data, count 0", 0, CALLED, () -> JavaTQ640.qo_high_disp(1, 0, (short) 0, chars(0))),
            c("gettime empty data", 0, CALLED, () -> JavaTQ640.qo_gettime(1, chars(0))),
            c("gettimehex empty data", 0, CALLED, () -> JavaTQ640.qo_gettimehex(1, chars(0))),
            c("settime empty data", 0, CALLED, () -> JavaTQ640.qo_settime(1, chars(0))),
            c("settimehex empty data", 0, CALLED, () -> JavaTQ640.qo_settimehex(1, chars(0))),
            c("swr_eeprom empty data, count 0", 0, CALLED, () -> JavaTQ640.qo_swr_eeprom(1, 0, 0, chars(0))),
            c("srd_eeprom empty data, count 0", 0, CALLED, () -> JavaTQ640.qo_srd_eeprom(1, 0, 0, chars(0))),
            // arrays shorter than the bytes to move
            c("load_key 5 elements", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_load_key(1, 0, 0, chars(5))),
            c("read 15 elements", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_read(1, 0, chars(15))),
            c("write 15 elements", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_write(1, 0, chars(15))),
            c("high_disp count past data", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_high_disp(1, 0, (short) 17, block)),
            c("swr_eeprom count past data", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_swr_eeprom(1, 0, 17, block)),
            c("srd_eeprom count past data", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_srd_eeprom(1, 0, 17, block)),
            c("cpuapdu count past command", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_cpuapdu(1, (short) 17, block, CELL, block)),
            // negative and oversized counts, arrays long enough for them
            c("high_disp count -1", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_high_disp(1, 0, (short) -1, block)),
            c("high_disp count -32768", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_high_disp(1, 0, Short.MIN_VALUE, block)),
            c("high_disp count 513", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_high_disp(1, 0, (short) 513, big)),
            c("high_disp count 32767", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_high_disp(1, 0, Short.MAX_VALUE, big)),
            c("swr_eeprom count -1", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_swr_eeprom(1, 0, -1, block)),
            c("swr_eeprom count MIN_VALUE", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_swr_eeprom(1, 0, Integer.MIN_VALUE, block)),
            c("swr_eeprom count 513", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_swr_eeprom(1, 0, 513, big)),
            c("swr_eeprom count 70000", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_swr_eeprom(1, 0, 70000, big)),
            c("srd_eeprom count -1", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_srd_eeprom(1, 0, -1, block)),
            c("srd_eeprom count 513", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_srd_eeprom(1, 0, 513, big)),
            c("srd_eeprom count MAX_VALUE", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_srd_eeprom(1, 0, Integer.MAX_VALUE, big)),
            c("cpuapdu count -1", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_cpuapdu(1, (short) -1, block, CELL, block)),
            c("cpuapdu count 513", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_cpuapdu(1, (short) 513, big, CELL, block)),
            c("cpuapdusource count -32768", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_cpuapdusource(1, Short.MIN_VALUE, block, CELL, block)),
            c("cpuapdusource count 32767", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_cpuapdusource(1, Short.MAX_VALUE, big, CELL, block)),
            // oversized texts and whole arrays
            c("disp_str 511 elements", 0, CALLED, () -> JavaTQ640.qo_disp_str(1, chars(511))),
            c("disp_str 512 elements", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_disp_str(1, chars(512))),
            c("disp_str 70000 elements", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_disp_str(1, big)),
            c("settime 512 elements", 0, CALLED, () -> JavaTQ640.qo_settime(1, chars(512))),
            c("settime 513 elements", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_settime(1, chars(513))),
            c("settimehex 70000 elements", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_settimehex(1, big)),
            c("gettime 70000 elements", 0, CALLED, () -> JavaTQ640.qo_gettime(1, big)),
            c("gettimehex 70000 elements", 0, CALLED, () -> JavaTQ640.qo_gettimehex(1, big)),
            c("load_key 70000 elements", 0, CALLED, () -> JavaTQ640.qo_load_key(1, 0, 0, big)),
            c("read 70000 elements", 0, CALLED, () -> JavaTQ640.qo_read(1, 0, big)),
            c("write with a key-sized array", REFUSED, NOT_CALLED, () -> JavaTQ640.qo_write(1, 0, key)));
    }

    static Arguments c(String name, int status, boolean called, Supplier<Short> call) {
        return Arguments.of(name, status, called, call);
    }

    @BeforeEach
    void resetReader() {
        ScriptedReader.reset();
        CELL[0] = 42;
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("cases")
    void givesWhatTheRulesSay(String name, int status, boolean called, Supplier<Short> call) {
        assertEquals(status, (int) call.get());
        assertEquals(called ? 1 : 0, ScriptedReader.callCount(), "calls of the reader library");
        if (!called) {
            assertArrayEquals(new short[] {42}, CELL);
        }
    }
}
