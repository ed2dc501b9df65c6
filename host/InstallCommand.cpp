// vistrel install [--user]
// FIXME: not built yet.
#include "Commands.h"

namespace host {

int runInstall(Arguments const&)
{
    report("install is not available yet");
    return 2;
}

}
