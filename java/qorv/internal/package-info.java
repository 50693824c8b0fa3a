/**
 * What the library's own packages share and its users do not: files written whole. Not part of
 * the API; the module exports it to no one.
 */
package qorv.internal;
