// What the away state's records promise of each other, checked after every message the native
// tests and the fuzz targets pass to the core: a test that breaks one fails where it broke it. The
// check is the tests' own and is linked into nothing else, so it costs the DLL nothing.
#pragma once

#include <string>

// Returns the first invariant that does not hold, in words, or an empty text when all hold.
std::string brokenAwayInvariant();

// Call with a handler that reports a broken invariant to the test at hand (the unit tests' fixture
// makes it a failure of the running test); null, the default, prints it and aborts, which a fuzz
// target reports with the input that led there.
void onBrokenAwayInvariant(void (*report)(const std::string& broken));
