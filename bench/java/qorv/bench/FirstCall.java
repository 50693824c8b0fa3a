package qorv.bench;

import qorv.JavaTQ640;

/** A JVM's first call through the bridge: opens port 1, says "ready" and ends. */
public final class FirstCall {
    private FirstCall() {
    }

    public static void main(String[] args) {
        int handle = JavaTQ640.qo_init(1, 9600);
        if (handle <= 0) {
            throw new IllegalStateException("qo_init answered " + handle);
        }
        System.out.println("ready");
        System.out.flush();
        JavaTQ640.qo_exit(handle);
    }
}
