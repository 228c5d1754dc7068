// Reaching the C library's own function from a preloaded stand-in.
#pragma once

#include <dlfcn.h>

// Private to each library (unnamed namespace): RTLD_NEXT looks past the
// library whose code calls dlsym, so two stand-ins preloaded together must
// never run one shared copy of this.
namespace {

template <typename Fn>
Fn next_symbol(Fn &cache, const char *name)
{
    if (!cache)
        cache = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
    return cache;
}

} // namespace
