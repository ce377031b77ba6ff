#include "app/frontend.h"

#if defined(__SANITIZE_ADDRESS__)
// fontconfig, which the overlay module brings, loses a few blocks while it parses
// its configuration, once per process. Its library is built without frame
// pointers, so the leak checker sees no deeper than the library itself;
// sanitizer builds look past leaks allocated there so that any other leak still
// stands out. The checker reads this hook from the executable only, not from a
// module opened later.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// Those expected leaks are not worth a summary on standard error, which tests
// read as the program's own.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char** argv) { return RunProgram(argc, argv); }
