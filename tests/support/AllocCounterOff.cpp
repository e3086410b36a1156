#include "AllocCounter.h"

bool AllocCounterAvailable() { return false; }
AllocCountScope::AllocCountScope() : start_(0) {}
AllocCountScope::~AllocCountScope() {}
int64_t AllocCountScope::Count() const { return 0; }
int64_t AllocCountScope::Largest() const { return 0; }
