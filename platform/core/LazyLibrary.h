// Libraries loaded when one of their functions is first called instead of with the program: a
// request that never calls them never pays for loading them (and what they load in turn).
#pragma once

namespace vs {

// The library by its file name (its SONAME), loaded once. The program was built against it, so a
// system without it is a broken installation: reported as the dynamic loader reports a missing
// library, and the process ends with the loader's status.
void* lazilyLoadedLibrary(char const* fileName);
// The library's function of that name; the process ends the same way when it has none.
void* lazilyLoadedFunction(void* library, char const* name);

}

// Defines NAME with the library's own declaration (the compiler holds the two to each other) and
// hands each call on to the library's function, found on the first call. LIBRARY is a function
// returning the library's handle. Hidden: only calls from the library defining it come here.
#define VISTREL_LAZY(library, result, name, parameters, arguments)                                                \
    extern "C" __attribute__((visibility("hidden"))) result name parameters                                       \
    {                                                                                                             \
        static auto* const real = reinterpret_cast<decltype(&::name)>(vs::lazilyLoadedFunction(library(), #name)); \
        return real arguments;                                                                                    \
    }
