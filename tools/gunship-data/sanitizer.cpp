// In sanitizer builds the leak checker ignores what fontconfig keeps to the end of the
// process (the font builder's face lookups); unused otherwise.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
