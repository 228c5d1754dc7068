// Loading HiSilicon's tuner library at run time on boards that have one.
#pragma once

#include "scan-context.h"

enum class LibraryLoad { Loaded, NotFound, SymbolsMissing };

// Tries the "--lib" path (unless empty), then the usual names; on success or with missing
// entry points the library stays loaded in *library (unload it with
// tuner_library_unload). Writes "JURNAL dlopen" when no candidate loads.
LibraryLoad tuner_library_load(const char *firstCandidate, TunerLibrary *library);

void tuner_library_unload(TunerLibrary *library);
