// Reaching the C library's own function from a preloaded stand-in.
#pragma once

#include <dlfcn.h>

template <typename Fn>
Fn next_symbol(Fn &cache, const char *name)
{
    if (!cache)
        cache = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
    return cache;
}
