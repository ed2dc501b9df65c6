// vistrel: previews, thumbnails and facts of print design documents through the Vistrel Pro generator.
#include "Commands.h"

#include <iostream>

namespace {

void usage(std::ostream& out)
{
    out << "usage: vistrel preview FILE... [-o DIR] [--screen WxH] [-c TYPE]\n"
           "       vistrel thumbnail [-s SIZE] [-c TYPE] FILE OUT.png\n"
           "       vistrel info [-c TYPE] FILE [--json]\n"
           "       vistrel install [--user]\n";
}

}

int main(int argc, char** argv)
{
    if (argc < 2) {
        usage(std::cerr);
        return 2;
    }
    std::string command = argv[1];
    host::Arguments arguments(argv + 2, argv + argc);
    try {
        if (command == "preview")
            return host::runPreview(arguments);
        if (command == "thumbnail")
            return host::runThumbnail(arguments);
        if (command == "info")
            return host::runInfo(arguments);
        if (command == "install")
            return host::runInstall(arguments);
        if (command == "-h" || command == "--help" || command == "help") {
            usage(std::cout);
            return 0;
        }
    } catch (std::exception const& error) {
        host::report(error.what());
        return 1;
    }
    host::report("unknown command " + command);
    usage(std::cerr);
    return 2;
}
