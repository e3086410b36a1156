/* Test library: the same names as stub_a with other values. */
int tavmir_stub_value(void) { return 2; }
int tavmir_stub_value_indirect(void) { return tavmir_stub_value(); }
