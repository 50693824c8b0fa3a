package qorv.bench;

import qorv.JavaTQ640;

/** The bridge itself, the floor, the floor with the arrays acquired and released, and the contract floor. */
final class Bridges {
    private Bridges() {
    }

    static final class Ours implements Calls {
        public short halt(int h) { return JavaTQ640.qo_halt(h); }
        public short card(int h, int a, int[] c) { return JavaTQ640.qo_card(h, a, c); }
        public short write(int h, int a, char[] d) { return JavaTQ640.qo_write(h, a, d); }
        public short read(int h, int a, char[] d) { return JavaTQ640.qo_read(h, a, d); }
        public short srdEeprom(int h, int a, int n, char[] d) { return JavaTQ640.qo_srd_eeprom(h, a, n, d); }
        public short gettime(int h, char[] d) { return JavaTQ640.qo_gettime(h, d); }
        public short cpuapdu(int h, short n, char[] c, short[] l, char[] r) { return JavaTQ640.qo_cpuapdu(h, n, c, l, r); }
    }

    static final class FloorCalls implements Calls {
        public short halt(int h) { return Floor.qo_halt(h); }
        public short card(int h, int a, int[] c) { return Floor.qo_card(h, a, c); }
        public short write(int h, int a, char[] d) { return Floor.qo_write(h, a, d); }
        public short read(int h, int a, char[] d) { return Floor.qo_read(h, a, d); }
        public short srdEeprom(int h, int a, int n, char[] d) { return Floor.qo_srd_eeprom(h, a, n, d); }
        public short gettime(int h, char[] d) { return Floor.qo_gettime(h, d); }
        public short cpuapdu(int h, short n, char[] c, short[] l, char[] r) { return Floor.qo_cpuapdu(h, n, c, l, r); }
    }

    static final class FloorWithArraysCalls implements Calls {
        public short halt(int h) { return FloorWithArrays.qo_halt(h); }
        public short card(int h, int a, int[] c) { return FloorWithArrays.qo_card(h, a, c); }
        public short write(int h, int a, char[] d) { return FloorWithArrays.qo_write(h, a, d); }
        public short read(int h, int a, char[] d) { return FloorWithArrays.qo_read(h, a, d); }
        public short srdEeprom(int h, int a, int n, char[] d) { return FloorWithArrays.qo_srd_eeprom(h, a, n, d); }
        public short gettime(int h, char[] d) { return FloorWithArrays.qo_gettime(h, d); }
        public short cpuapdu(int h, short n, char[] c, short[] l, char[] r) { return FloorWithArrays.qo_cpuapdu(h, n, c, l, r); }
    }

    static final class ContractFloorCalls implements Calls {
        public short halt(int h) { return ContractFloor.qo_halt(h); }
        public short card(int h, int a, int[] c) { return ContractFloor.qo_card(h, a, c); }
        public short write(int h, int a, char[] d) { return ContractFloor.qo_write(h, a, d); }
        public short read(int h, int a, char[] d) { return ContractFloor.qo_read(h, a, d); }
        public short srdEeprom(int h, int a, int n, char[] d) { return ContractFloor.qo_srd_eeprom(h, a, n, d); }
        public short gettime(int h, char[] d) { return ContractFloor.qo_gettime(h, d); }
        public short cpuapdu(int h, short n, char[] c, short[] l, char[] r) { return ContractFloor.qo_cpuapdu(h, n, c, l, r); }
    }
}
