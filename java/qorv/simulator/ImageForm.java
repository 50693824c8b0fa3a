package qorv.simulator;

import qorv.SimulatorControl;

/** The forms a memory card's image is saved in, as the simulated reader loads them. */
public enum ImageForm {
    /** The form the card's image was loaded in, its comments kept; raw for a card made in code. */
    AS_LOADED(SimulatorControl.AS_LOADED),
    /** Raw: every block in order, 1024 or 4096 bytes, as dump tools write them. */
    RAW(SimulatorControl.RAW),
    /** Hex text: a block a line, as 32 hex digits. */
    HEX_TEXT(SimulatorControl.HEX_TEXT);

    final int code;

    ImageForm(int code) {
        this.code = code;
    }
}
