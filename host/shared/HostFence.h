// The drawing host's own fence. It decodes document bytes itself (metadata through exempi and expat,
// embedded previews through libtiff, libjpeg, libpng and giflib, PICT, resource forks, colour
// profiles), so once the command line is read it enters a fence (Containment.h: enterHostFence) in
// which it reads the system, its own files and the documents named with their folders, writes only
// the outputs the command was asked for and a temporary folder of its own, and runs only the
// engines. The batch workers are forked from it and stay inside.
#pragma once

#include "host/shared/Options.h"

#include <string>

namespace host {

// Enters the fence for command and its arguments; false (the host must stop) when the kernel
// refused a step. TMPDIR is then a folder of the host's own, removed by leaveHostFence.
bool enterHostFence(std::string const& command, Arguments const& arguments);
// Removes the host's temporary folder. Call before ending.
void leaveHostFence();

}
