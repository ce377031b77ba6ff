// The test programs draw watermarks and text in-process, so they carry the executable's
// leak-checker hook: fontconfig loses a few blocks once per process while it
// parses its configuration, inside a library the checker cannot see past.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
