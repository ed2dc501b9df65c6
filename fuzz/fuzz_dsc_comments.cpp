// PostScript structuring comments over any text: the header, the trailer and continuation lines within
// their bounds, and the records made from them.
#include "DscComments.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    // The head and tail windows of one text: the whole, and its two halves.
    for (auto [head, tail] :
        { std::pair { text, text }, std::pair { text.substr(0, size / 2), text.substr(size / 2) } }) {
        DscComments comments = readDscComments(head, tail);
        (void)FontsFromDscComments(comments);
        (void)ImagesFromDscComments(comments);
        (void)SwatchesFromDscComments(comments);
        (void)PagesFromDscComments(comments);
    }
    return 0;
}
