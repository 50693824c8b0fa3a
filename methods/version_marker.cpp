// The version this bridge was built as, kept in the file where the Java loader reads it before
// loading the bridge, so that a bridge from another build is refused with both versions named.
// It is constant data of this file alone: neither exported nor called, only kept.
#include "javatq640_version.h"

namespace {
__attribute__((used)) const char kVersionMarker[] = "JAVATQ640-BRIDGE-VERSION:" JAVATQ640_VERSION;
}  // namespace
