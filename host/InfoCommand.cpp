// vistrel info [-c TYPE] FILE [--json]
// FIXME: not built yet.
#include "Commands.h"

namespace host {

int runInfo(Arguments const&)
{
    report("info is not available yet");
    return 2;
}

}
