/**
 * Examples of the Java API.
 */
package qorv.examples;
