// The straightforward expansion, kept as the measure of the module's own: every search starts
// again at the beginning of the text, and every replacement moves the rest of it.
#pragma once

#include <cstdint>

#include "template/expand.h"

uint32_t referenceExpandTemplate(const char* templ, char* out, const ExpansionValues& values);
// Only its passes for "<spam>" and "<desc>" (none when `savedDesc` is null), as the expansion runs
// them before any number goes in.
uint32_t referenceExpandUntimed(const char* templ, char* out, const char* savedDesc);
