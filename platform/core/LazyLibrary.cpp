#include "platform/core/LazyLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace vs {

void* lazilyLoadedLibrary(char const* fileName)
{
    void* library = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "vistrel: cannot load %s: %s\n", fileName, ::dlerror());
        std::_Exit(127);
    }
    return library;
}

void* lazilyLoadedFunction(void* library, char const* name)
{
    void* found = ::dlsym(library, name);
    if (!found) {
        std::fprintf(stderr, "vistrel: the installed library has no %s\n", name);
        std::_Exit(127);
    }
    return found;
}

}
