// Skip-past, element scans in both modes and the number scans, on any strings and text.
// Input: one flags byte, then beginning, ending and text separated by NUL bytes.
#include "NSScanner-PDFExtensions.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::uint8_t const flags = data[0];
    std::string rest(reinterpret_cast<char const*>(data + 1), size - 1);
    std::size_t first = rest.find('\0');
    std::size_t second = first == std::string::npos ? std::string::npos : rest.find('\0', first + 1);
    std::string beginning = first == std::string::npos ? rest.substr(0, 4) : rest.substr(0, first);
    std::string ending = second == std::string::npos ? std::string("</a>") : rest.substr(first + 1, second - first - 1);
    std::string text = second == std::string::npos ? rest : rest.substr(second + 1);

    vs::Scanner scanner(text);
    scanner.setCaseSensitive(flags & 4);
    scanner.setScanLocation(flags >> 3);
    std::string holder;
    bool restore = flags & 1;
    bool nest = flags & 2;
    std::size_t before = scanner.scanLocation();
    bool found = scanAfterString(scanner, beginning, ending, &holder, nest, restore);
    if (scanner.scanLocation() > text.size() || (!found && restore && scanner.scanLocation() != before))
        std::abort();
    if (found && !nest && holder.empty())
        std::abort();
    while (scanPastString(scanner, ending, &holder, restore) && !scanner.isAtEnd()) {
        std::int32_t integer;
        float real;
        scanner.scanInt(&integer);
        scanner.scanFloat(&real);
    }
    return 0;
}
