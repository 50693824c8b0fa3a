package qorv.testing;

import qorv.JavaTQ640;

/** Loads the bridge as a user's program would and prints what qo_init(1, 9600) returns. */
public final class LoaderProbe {
    private LoaderProbe() {
    }

    public static void main(String[] args) {
        System.out.println("qo_init " + JavaTQ640.qo_init(1, 9600));
    }
}
