package qorv;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.Test;

/** Run with QORV_SIM_FIELD=empty: every card operation finds no card. */
class EmptyFieldTest {
    @Test
    void noCardAnswers() {
        int handle = JavaTQ640.qo_init(3, 9600);
        assertEquals(3, handle);
        int[] uid = {5};
        assertEquals(1, JavaTQ640.qo_card(handle, 1, uid));
        assertEquals(0, uid[0], "the cell is written even on failure");
        assertEquals(-1, JavaTQ640.qo_cpureset(handle, new short[1], new char[32]));
        assertEquals(0, JavaTQ640.qo_beep(handle, 1), "the reader itself still works");
        assertEquals(0, JavaTQ640.qo_exit(handle));
    }
}
