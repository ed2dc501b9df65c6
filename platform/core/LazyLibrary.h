// Libraries loaded when one of their functions is first called instead of with the program: a
// request that never calls them never pays for loading them (and what they load in turn).
#pragma once

namespace vs {

// The function of that name in the library of that file name (its SONAME), which is loaded on the
// first call and found loaded on later ones. The program was built against it, so a system without
// it, or a library without the function, is a broken installation: reported as the dynamic loader
// reports a missing library, and the process ends with the loader's status.
void* lazilyLoadedFunction(char const* libraryFileName, char const* name);

}

// Defines NAME with the library's own declaration (the compiler holds the two to each other) and
// hands each call on to the function of the library LIBRARY_FILE, found on the first call. Hidden:
// only calls from the library defining it come here.
#define VISTREL_LAZY(libraryFile, result, name, parameters, arguments)                                            \
    extern "C" __attribute__((visibility("hidden"))) result name parameters                                       \
    {                                                                                                             \
        static auto* const real = reinterpret_cast<decltype(&::name)>(vs::lazilyLoadedFunction(libraryFile, #name)); \
        return real arguments;                                                                                    \
    }
