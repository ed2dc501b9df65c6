// Window location: the bytes as a document of each content type, small or padded past one
// window so the tail and head passes both run. Input: one layout byte, then the document bytes.
#include "Vistrel.h"

#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

std::string const types[] = { "com.adobe.illustrator.ai-image", "com.adobe.indesign.indd-document",
    "com.adobe.indesign.inx-interchange", "com.adobe.encapsulated-postscript" };

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 1)
        return 0;
    int descriptor = ::memfd_create("document", MFD_CLOEXEC);
    if (descriptor < 0)
        return 0;
    // Padded: the bytes at the start and again at the end of a document larger than one window,
    // so an element can be cut by either window's edge.
    bool padded = data[0] & 1;
    std::size_t const length = size - 1;
    std::uint64_t fileSize = length;
    ssize_t ignored = ::pwrite(descriptor, data + 1, length, 0);
    if (padded) {
        fileSize = VSMetadataWindowSize + 4096 + length;
        ignored = ::pwrite(descriptor, data + 1, length, off_t(fileSize - length));
        // A copy just before the head window's end, to cut elements there too.
        ignored = ::pwrite(descriptor, data + 1, length, off_t(VSMetadataWindowSize - length / 2));
    }
    (void)ignored;
    std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    for (auto const& type : types) {
        auto handle = vs::FileHandle::forReadingAtPath(path);
        if (auto text = AuxilaryStringFromFileHandle(handle, &type)) {
            if (text->rfind("<x:xmpmeta", 0) != 0 || text->find('\0') != std::string::npos)
                __builtin_trap();
        }
    }
    auto handle = vs::FileHandle::forReadingAtPath(path);
    (void)AuxilaryStringsFromFileHandle(handle);
    ::close(descriptor);
    return 0;
}
