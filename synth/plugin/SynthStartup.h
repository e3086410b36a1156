#pragma once
// The library's start-up, run once by an explicit call (never by static
// constructors, so loading the library changes nothing): the first
// CreatePlugInstance calls it inside its floating-point guard, tests call it
// directly. A second call does nothing.
void StartLibrary();
