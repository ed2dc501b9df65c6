// The commands that draw (and info when it is asked for the picture) and settings, reached by the drawing
// host through dlopen.
#include "host/commands/Commands.h"
#include "host/commands/Thumbnail.h"

#include "platform/graphics/WarmEngines.h"

namespace {

host::Arguments argumentsOf(int count, char** values)
{
    return host::Arguments(values, values + count);
}

}

extern "C" __attribute__((visibility("default"))) int vistrelRunPreview(int count, char** values)
{
    return host::runPreview(argumentsOf(count, values));
}

extern "C" __attribute__((visibility("default"))) int vistrelRunThumbnail(int count, char** values)
{
    return host::runThumbnail(argumentsOf(count, values));
}

extern "C" __attribute__((visibility("default"))) int vistrelRunInfo(int count, char** values)
{
    return host::runInfo(argumentsOf(count, values), host::thumbnailFile, host::WorkerLife { vs::keepEnginesWarm, vs::stopWarmEngines });
}

extern "C" __attribute__((visibility("default"))) int vistrelRunSettings(int count, char** values)
{
    return host::runSettings(argumentsOf(count, values));
}
