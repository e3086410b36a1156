/* Test library: exports tavmir_stub_value and an entry point that calls it
   through the dynamic linker, to show whose definition a library binds to. */
int tavmir_stub_value(void) { return 1; }
int tavmir_stub_value_indirect(void) { return tavmir_stub_value(); }
