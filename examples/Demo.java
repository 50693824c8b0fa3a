import qorv.JavaTQ640;

/** Opens the reader, finds the card in its field and prints what the reader reports. */
public class Demo {
    public static void main(String[] args) {
        int handle = JavaTQ640.qo_init(1, 9600);
        System.out.printf("qo_init(port 1, 9600 baud) -> handle %d%n", handle);

        int[] serial = new int[1];
        short status = JavaTQ640.qo_card(handle, 1, serial);
        System.out.printf("qo_card -> status %d, card serial number %08X%n", status, serial[0]);

        short[] sak = new short[1];
        status = JavaTQ640.qo_select(handle, serial[0], sak);
        System.out.printf("qo_select -> status %d, SAK %02X%n", status, sak[0]);

        status = JavaTQ640.qo_exit(handle);
        System.out.printf("qo_exit -> status %d%n", status);
        if (status != 0) {
            System.exit(1);
        }
    }
}
