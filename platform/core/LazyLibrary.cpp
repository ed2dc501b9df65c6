#include "platform/core/LazyLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace vs {

void* lazilyLoadedFunction(char const* libraryFileName, char const* name)
{
    // A library already loaded is only found again (dlopen counts the references).
    void* library = ::dlopen(libraryFileName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "vistrel: cannot load %s: %s\n", libraryFileName, ::dlerror());
        std::_Exit(127);
    }
    void* found = ::dlsym(library, name);
    if (!found) {
        std::fprintf(stderr, "vistrel: the installed %s has no %s\n", libraryFileName, name);
        std::_Exit(127);
    }
    return found;
}

}
