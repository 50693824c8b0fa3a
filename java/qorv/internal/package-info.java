/**
 * What the library's own packages share and its users do not: the one rule for ground of the
 * user's own (which files and folders no other user can change), files written whole, why a file
 * could not be used (in words the tool and the loader share), and the 61xx/6Cxx chaining that
 * the Java API and the javax.smartcardio provider both follow. Not part of the API; the module
 * exports it to no one.
 */
package qorv.internal;
