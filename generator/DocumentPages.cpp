// Pages from the metadata: xmpTPg:NPages, xmpTPg:MaxPageSize and InDesign's xmp:PageInfo.
#include "DocumentPages.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

using namespace vs;

namespace {

// The text the metadata reading sees spells tag prefixes the old way ("xapTPg:"), attributes as
// written; either prefix is looked for in both.
constexpr std::array<std::string_view, 2> pagePrefixes { "xapTPg:", "xmpTPg:" };

// The value of a property within text[from, to): its element's content or its attribute's value.
std::optional<std::string_view> propertyValue(std::string_view text, std::string_view prefixedName)
{
    std::string element = "<" + std::string(prefixedName) + ">";
    if (auto at = findIgnoringCase(text, element); at != std::string_view::npos) {
        std::size_t begin = at + element.size();
        std::size_t end = text.find('<', begin);
        if (end != std::string_view::npos)
            return text.substr(begin, end - begin);
    }
    std::string attribute = std::string(prefixedName) + "=";
    if (auto at = findIgnoringCase(text, attribute); at != std::string_view::npos) {
        std::size_t quoteAt = at + attribute.size();
        if (quoteAt < text.size() && (text[quoteAt] == '"' || text[quoteAt] == '\'')) {
            std::size_t end = text.find(text[quoteAt], quoteAt + 1);
            if (end != std::string_view::npos)
                return text.substr(quoteAt + 1, end - quoteAt - 1);
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> pageProperty(std::string_view text, std::string_view name)
{
    for (auto prefix : pagePrefixes) {
        if (auto value = propertyValue(text, std::string(prefix) + std::string(name)))
            return value;
    }
    return std::nullopt;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

template<typename Number>
std::optional<Number> wholeNumber(std::string_view text)
{
    text = trimmed(text);
    Number value {};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// stDim:unit's words, as points per unit.
std::optional<double> pointsPerUnit(std::string_view unit)
{
    struct Unit {
        std::string_view name;
        double points;
    };
    static constexpr Unit units[] = { { "Points", 1.0 }, { "Inches", 72.0 }, { "Millimeters", 72.0 / 25.4 },
        { "Centimeters", 72.0 / 2.54 }, { "Picas", 12.0 }, { "Pixels", 1.0 } };
    unit = trimmed(unit);
    for (auto const& known : units) {
        if (unit.size() == known.name.size() && findIgnoringCase(unit, known.name) == 0)
            return known.points;
    }
    return std::nullopt;
}

// Page sizes beyond this many points a side (about 5 km) are no page's.
constexpr double maximumPageSide = 14'400'000;

}

DocumentPages PagesFromAuxilaryScanner(Scanner* scanner)
{
    DocumentPages pages;
    if (!scanner)
        return pages;
    std::string_view text = scanner->string();
    if (auto count = pageProperty(text, "NPages")) {
        auto value = wholeNumber<std::int64_t>(*count);
        if (value && *value >= 0)
            pages.count = value;
    }
    if (pages.count != 1)
        return pages;
    // The size's fields sit in the MaxPageSize element, or are its attributes.
    for (auto prefix : pagePrefixes) {
        std::string name = std::string(prefix) + "MaxPageSize";
        auto at = findIgnoringCase(text, "<" + name);
        if (at == std::string_view::npos)
            continue;
        auto end = findIgnoringCase(text, "/" + name, at);
        if (end == std::string_view::npos)
            end = text.find('>', at);
        std::string_view element = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        auto width = propertyValue(element, "stDim:w"), height = propertyValue(element, "stDim:h");
        auto unit = propertyValue(element, "stDim:unit");
        auto widthValue = width ? wholeNumber<double>(*width) : std::nullopt;
        auto heightValue = height ? wholeNumber<double>(*height) : std::nullopt;
        auto scale = unit ? pointsPerUnit(*unit) : std::optional<double>(1.0);
        if (widthValue && heightValue && scale && *widthValue > 0 && *heightValue > 0
            && *widthValue * *scale <= maximumPageSide && *heightValue * *scale <= maximumPageSide)
            pages.sizes.push_back(Size { float(*widthValue * *scale), float(*heightValue * *scale) });
        break;
    }
    return pages;
}

std::vector<PageThumbnailText> PageThumbnailsFromAuxilaryScanner(Scanner* scanner)
{
    std::vector<PageThumbnailText> thumbnails;
    if (!scanner)
        return thumbnails;
    std::string_view text = scanner->string();
    auto begin = findIgnoringCase(text, "<xap:PageInfo>");
    if (begin == std::string_view::npos)
        return thumbnails;
    auto end = findIgnoringCase(text, "</xap:PageInfo>", begin);
    std::string_view list = text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
    constexpr std::string_view itemBeginning = "<rdf:li";
    for (auto at = findIgnoringCase(list, itemBeginning); at != std::string_view::npos;) {
        auto next = findIgnoringCase(list, itemBeginning, at + itemBeginning.size());
        std::string_view item = list.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
        at = next;
        auto number = pageProperty(item, "PageNumber");
        auto image = propertyValue(item, "xapGImg:image");
        if (!image)
            image = propertyValue(item, "xmpGImg:image");
        auto pageNumber = number ? wholeNumber<std::int64_t>(*number) : std::nullopt;
        if (!pageNumber || *pageNumber < 1 || !image || image->empty())
            continue;
        // "&#xA;" line breaks: the decoder skips the carriage return written in their place.
        std::string base64;
        base64.reserve(image->size());
        constexpr std::string_view lineBreak = "&#xA;";
        std::size_t from = 0;
        for (auto found = image->find(lineBreak); found != std::string_view::npos; found = image->find(lineBreak, from)) {
            base64.append(image->substr(from, found - from)).push_back('\r');
            from = found + lineBreak.size();
        }
        base64.append(image->substr(from));
        thumbnails.push_back({ *pageNumber, std::move(base64) });
    }
    return thumbnails;
}

std::string paperName(Size size)
{
    struct Paper {
        char const* name;
        double width, height; // points, portrait
    };
    auto mm = [](double millimetres) { return millimetres * 72.0 / 25.4; };
    static Paper const papers[] = { { "A0", mm(841), mm(1189) }, { "A1", mm(594), mm(841) }, { "A2", mm(420), mm(594) },
        { "A3", mm(297), mm(420) }, { "A4", mm(210), mm(297) }, { "A5", mm(148), mm(210) }, { "A6", mm(105), mm(148) },
        { "B4", mm(250), mm(353) }, { "B5", mm(176), mm(250) }, { "Letter", 612, 792 }, { "Legal", 612, 1008 },
        { "Tabloid", 792, 1224 }, { "Executive", 522, 756 } };
    // Applications round a paper's size in millimetres to their own units: a point either way is the same paper.
    constexpr double tolerance = 1.0;
    auto near = [](double a, double b) { return std::fabs(a - b) <= tolerance; };
    for (auto const& paper : papers) {
        if (near(size.width, paper.width) && near(size.height, paper.height))
            return paper.name;
        if (near(size.width, paper.height) && near(size.height, paper.width))
            return std::string(paper.name) + " landscape";
    }
    return {};
}

std::string pageSizeText(Size size)
{
    auto number = [](double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f", value);
        std::string result = text;
        if (result.size() > 2 && result.compare(result.size() - 2, 2, ".0") == 0)
            result.resize(result.size() - 2);
        return result;
    };
    double const millimetresPerPoint = 25.4 / 72.0;
    std::string text = number(size.width) + " x " + number(size.height) + " pt (" + number(size.width * millimetresPerPoint)
        + " x " + number(size.height * millimetresPerPoint) + " mm";
    if (auto name = paperName(size); !name.empty())
        text += ", " + name;
    return text + ")";
}

void setPageFacts(OrderedObject& object, std::optional<std::int64_t> count, std::vector<Size> const& sizes)
{
    // Sizes to a hundredth of a point, the precision a document's box is written in (a box of
    // 493.3236 pt is 493.32): a script compares them as they are.
    auto number = [](float value) { return Value(std::round(double(value) * 100) / 100); };
    Array list;
    list.reserve(sizes.size());
    for (auto const& size : sizes)
        list.push_back(Value(Array { number(size.width), number(size.height) }));
    Value countValue = count ? Value(*count) : Value();
    bool replaced = false;
    for (auto& [name, value] : object) {
        if (name == "pageCount") {
            value = countValue;
            replaced = true;
        } else if (name == "pageSizes") {
            value = Value(list);
        }
    }
    if (!replaced) {
        object.emplace_back("pageCount", std::move(countValue));
        object.emplace_back("pageSizes", Value(std::move(list)));
    }
}
