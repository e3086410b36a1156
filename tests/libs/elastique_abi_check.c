/* The contract header compiles as C, its layout assertions with it. */
#include "ElastiqueABI.h"

int elastique_abi_check_positions(void) { return (int)(offsetof(ElTempoOps, Beat) / sizeof(void*)); }
