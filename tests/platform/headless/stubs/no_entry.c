/* A library named like the backend module but without its entry point. */
int tavmir_backend_stub(void) { return 1; }
