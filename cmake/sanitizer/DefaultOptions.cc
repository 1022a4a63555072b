// Built into every program of a sanitized build: the runtime's defaults,
// which ASAN_OPTIONS still overrides.
//
// The runtime of GCC up to 13 takes a dynamic TLS block whose address ends
// in a particular offset for a block with an old C library's header, and
// reads the words before it as a range. A block of a loaded plug-in lands
// there by chance, and then the leak check at exit crashes ("Tracer caught
// signal 11"), failing a program that did its work. Not intercepting
// __tls_get_addr avoids that; the leak check then scans static TLS only,
// which is where the programs' threads keep their state.

extern "C" char const* __asan_default_options();

extern "C" char const* __asan_default_options() { return "intercept_tls_get_addr=0"; }
