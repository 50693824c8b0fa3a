/**
 * The reader in the PC/SC world: the storage-card pseudo-APDUs of PC/SC readers, and the virtual reader served to {@code pcscd} through its vpcd driver.
 */
package qorv.pcsc;
