// The scripted reader built with the other calling convention: its 33 functions are cdecl (the
// caller removes the arguments), as a reader library built without __stdcall would be. The
// calling-convention check runs the bridge over it to show that it sees the fault.
#undef __stdcall
#define __stdcall __attribute__((__cdecl__))
#include "scripted_reader.cpp"
