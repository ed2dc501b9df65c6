// The vistrel subcommands. Each takes the arguments after its name and returns the exit status.
#pragma once

#include "host/shared/Options.h"

namespace host {

int runPreview(Arguments const& arguments);
int runInfo(Arguments const& arguments);
int runThumbnail(Arguments const& arguments);
int runInstall(Arguments const& arguments);
int runOpen(Arguments const& arguments);
int runSettings(Arguments const& arguments);
int runUninstall(Arguments const& arguments);

}
