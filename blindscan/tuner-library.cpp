/*
 * Opens a shared library at run time and fills a table of function pointers from it. Loading
 * brings in the dependencies first, takes the first candidate that opens, then looks up each entry
 * point by name. The table holds the handle until unloading closes it and clears the pointers.
 */
#include "tuner-library.h"

#include <dlfcn.h>

#include <initializer_list>

#include "lines.h"

template <typename Fn>
static bool lookUp(void *handle, const char *name, Fn *entry)
{
    *entry = reinterpret_cast<Fn>(dlsym(handle, name));
    return *entry != nullptr;
}

LibraryLoad tuner_library_load(const char *firstCandidate, TunerLibrary *library)
{
    // The library needs these already loaded with global symbols; they stay.
    for (const char *dependency : {"libm.so.6", "libhi_common.so", "libjpeg.so.62"})
        dlopen(dependency, RTLD_NOW | RTLD_GLOBAL);

    const char *candidates[] = {firstCandidate, "libhi_msp.so", "libhi_msp.so.0.0", "/usr/lib/libhi_msp.so"};
    void *handle = nullptr;
    const char *lastError = nullptr;
    for (const char *candidate : candidates) {
        // An empty name would load the program itself, which has none of the
        // entry points, and keep the usual names from being tried.
        if (!candidate || !*candidate)
            continue;
        handle = dlopen(candidate, RTLD_NOW | RTLD_GLOBAL);
        if (handle)
            break;
        // Each failure replaces the one before, so only the last candidate's error is written.
        lastError = dlerror();
    }
    // This return leaves *library as the caller passed it.
    if (!handle) {
        if (lastError)
            emitLine("JURNAL dlopen %s", lastError);
        return LibraryLoad::NotFound;
    }

    *library = {};
    // A handle already in the table is overwritten without being closed, so unload a filled table
    // first.
    library->handle = handle;
    bool complete = lookUp(handle, "HI_UNF_TUNER_Init", &library->init);
    // Unlike &&, &= still runs the lookup after a miss, so the entries that exist are filled and
    // the missing ones are null.
    complete &= lookUp(handle, "HI_UNF_TUNER_DeInit", &library->deInit);
    complete &= lookUp(handle, "HI_UNF_TUNER_Open", &library->open);
    complete &= lookUp(handle, "HI_UNF_TUNER_Close", &library->close);
    complete &= lookUp(handle, "HI_UNF_TUNER_SetAttr", &library->setAttr);
    complete &= lookUp(handle, "HI_UNF_TUNER_SetSatAttr", &library->setSatAttr);
    complete &= lookUp(handle, "HI_UNF_TUNER_SetLNBConfig", &library->setLnbConfig);
    complete &= lookUp(handle, "HI_UNF_TUNER_SetLNBPower", &library->setLnbPower);
    complete &= lookUp(handle, "TUNER_BlindScanProcess", &library->blindScanProcess);
    return complete ? LibraryLoad::Loaded : LibraryLoad::SymbolsMissing;
}

void tuner_library_unload(TunerLibrary *library)
{
    // Clearing the table afterwards makes a second call do nothing.
    if (library->handle)
        dlclose(library->handle);
    *library = {};
}
