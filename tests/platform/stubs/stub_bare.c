/* Test library without the entry point the tests look up. */
int tavmir_stub_other(void) { return 3; }
