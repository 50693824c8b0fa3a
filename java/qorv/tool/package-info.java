/**
 * The command-line tool run by {@code java -jar javaTQ640.jar}.
 */
package qorv.tool;
