// vistrel thumbnail [-s SIZE] [-c TYPE] FILE OUT.png
// FIXME: not built yet.
#include "Commands.h"

namespace host {

int runThumbnail(Arguments const&)
{
    report("thumbnail is not available yet");
    return 2;
}

}
