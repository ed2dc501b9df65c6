// vistrel-catalog: the archive's catalogue. The vistrel command becomes this program (exec, same
// arguments) for `vistrel catalog`: it links SQLite, which the static command does not carry, and
// draws thumbnails (--thumbnails) with the drawing libraries. It reads documents as the drawing host
// does, so it enters the same fence (HostFence.h), which lets it write only its database's folder and
// the thumbnails' folder.
#include "host/catalog/CatalogCommand.h"
#include "host/commands/Thumbnail.h"
#include "host/shared/HostFence.h"
#include "host/shared/Terminal.h"

#include "platform/graphics/WarmEngines.h"

#include <algorithm>
#include <string>

int main(int argc, char** argv)
{
    std::string command = argc >= 2 ? argv[1] : "";
    if (command != "catalog") {
        host::report("vistrel-catalog runs vistrel catalog as the vistrel command asks, not \"" + host::terminalText(command) + "\"");
        return 2;
    }
    host::Arguments arguments(argv + 2, argv + argc);
    if (!host::enterHostFence("catalog", arguments)) {
        host::report("cannot enter the catalogue's fence (no_new_privs, seccomp, Landlock)");
        return 1;
    }
    int status = 1;
    try {
        status = host::catalog::runCatalog(
            arguments, { host::thumbnailFile, host::WorkerLife { vs::keepEnginesWarm, vs::stopWarmEngines } });
    } catch (std::exception const& error) {
        host::report(error.what());
    }
    host::leaveHostFence();
    host::endAfterFlushing(status);
}
