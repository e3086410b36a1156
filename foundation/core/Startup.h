#pragma once
// The load-time steps of the foundation, run once and in a fixed order by an
// explicit call (never by static constructors): the first plugin instance
// calls it inside its floating-point guard, tests and tools call it directly.
// A second call does nothing.
void StartFoundation();
