// Metadata text location and its parsers: fonts, linked images, colour swatches and single-property probes.
#include "Vistrel.h"

#include "NSScanner-PDFExtensions.h"
#include "VistrelMetadataRdf.h"
#include "VistrelUtilities.h"

#include "platform/core/TextEncoding.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

using namespace vs;

namespace {

constexpr std::string_view metadataBeginning = "<x:xmpmeta";
constexpr std::string_view metadataEnding = "</x:xmpmeta>";

// Element look-up without nesting and without restore. The holder is written whenever text was
// consumed after the beginning string, also when the ending string is missing and the result is NO;
// callers that take an unterminated element's content test the holder, the others the result.
bool scanElement(Scanner& scanner, std::string_view beginning, std::string_view ending, std::string& into,
    bool restoreLocationOnFailure = false)
{
    into.clear();
    return scanAfterString(scanner, beginning, ending, &into, false, restoreLocationOnFailure);
}

// Applications since the old "xap" prefixes write the same namespaces as "xmpTPg:", "xmpG:",
// "xmpGImg:", "xmpMM:" and "xmp:". Every look-up names the old prefixes, so the current ones are
// spelled the old way in opening and closing tags. The rewrite keeps the length, so no offset moves,
// and touches nothing but a tag name's prefix ("xmpMM" in a value or an attribute name stays).
void spellCurrentPrefixesTheOldWay(std::string& text)
{
    static constexpr std::array<std::string_view, 5> suffixes { "TPg:", "G:", "GImg:", "MM:", ":" };
    auto matchesIgnoringCase = [&](std::size_t at, std::string_view literal) {
        if (literal.size() > text.size() - at)
            return false;
        for (std::size_t index = 0; index < literal.size(); ++index) {
            unsigned char character = static_cast<unsigned char>(text[at + index]);
            if (character >= 'A' && character <= 'Z')
                character += 'a' - 'A';
            unsigned char expected = static_cast<unsigned char>(literal[index]);
            if (expected >= 'A' && expected <= 'Z')
                expected += 'a' - 'A';
            if (character != expected)
                return false;
        }
        return true;
    };
    // Tags are matched ignoring case, so the prefixes are recognised ignoring case too.
    for (std::size_t open = text.find('<'); open != std::string::npos; open = text.find('<', open + 1)) {
        std::size_t name = open + 1;
        if (name < text.size() && text[name] == '/')
            ++name;
        if (!matchesIgnoringCase(name, "xmp"))
            continue;
        for (auto suffix : suffixes) {
            if (matchesIgnoringCase(name + 3, suffix)) {
                text[name + 1] = text[name + 1] == 'M' ? 'A' : 'a';
                break;
            }
        }
    }
}

std::string metadataTextFromContent(std::string_view content)
{
    std::string text;
    text.reserve(metadataBeginning.size() + content.size() + metadataEnding.size());
    text.append(metadataBeginning).append(content).append(metadataEnding);
    spellCurrentPrefixesTheOldWay(text);
    return text;
}

std::uint64_t tailWindowStart(std::uint64_t fileSize)
{
    return fileSize > VSMetadataWindowSize ? fileSize - VSMetadataWindowSize : 0;
}

// Removes every NUL byte, in place. Windows of InDesign documents are about a third NULs in runs of
// one to three bytes, those of other documents hold few: so the text is taken eight bytes at a time,
// a word without a NUL is moved whole and a word with NULs is compacted without a branch per byte.
void removeNULs(ReadBytes& text)
{
    // An empty window has no memory at all to search.
    if (text.size() == 0)
        return;
    char* const begin = text.data();
    char* const end = begin + text.size();
    char* out = static_cast<char*>(std::memchr(begin, '\0', text.size()));
    if (!out)
        return;
    char const* in = out + 1;
    constexpr std::uint64_t lows = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    while (end - in >= 8) {
        std::uint64_t word;
        std::memcpy(&word, in, 8);
        in += 8;
        if (((word - lows) & ~word & highs) == 0) {
            std::memcpy(out, &word, 8);
            out += 8;
            continue;
        }
        // The word is already read, so writing over its own bytes is harmless; out stays behind in.
        unsigned char bytes[8];
        std::memcpy(bytes, &word, 8);
        for (unsigned char byte : bytes) {
            *out = char(byte);
            out += byte != 0;
        }
    }
    for (; in < end; ++in) {
        *out = *in;
        out += *in != '\0';
    }
    text.truncate(std::size_t(out - begin));
}

// The window's text, for scanning where it was read.
Scanner windowScanner(FileHandle& fileHandle, std::uint64_t offset, bool withoutNULs)
{
    fileHandle.seekToFileOffset(offset);
    auto text = std::make_shared<ReadBytes>(fileHandle.readBytesOfLength(VSMetadataWindowSize));
    if (withoutNULs)
        removeNULs(*text);
    std::string_view view = text->view();
    return Scanner(std::move(text), view);
}

// Leaves the scanner just after the id attribute of the first packet header whose begin value is
// followed by the standard packet id, or at the end of the text.
void scanToStandardPacket(Scanner& scanner)
{
    while (!scanner.isAtEnd()) {
        if (scanner.scanString("id=\"W5M0MpCehiHzreSzNTczkc9d\"") || scanner.scanString("id='W5M0MpCehiHzreSzNTczkc9d'"))
            return;
        if (!scanPastString(scanner, "<?xpacket begin=", nullptr, false))
            continue;
        if (scanner.scanString("\"\"") || scanner.scanString("''"))
            continue;
        // The begin value is a quote, the three bytes of the UTF-8 byte-order mark and a quote.
        scanner.setScanLocation(scanner.scanLocation() + std::min<std::size_t>(5, scanner.string().size() - scanner.scanLocation()));
    }
}

// The element in one window; found whenever its look-up stored text, so an element whose closing
// tag lies beyond the window runs to the window's end.
std::optional<std::string> metadataTextInWindow(Scanner scanner, bool packetSearch)
{
    if (packetSearch)
        scanToStandardPacket(scanner);
    // The content is taken as a view of the window: the text is copied once, into its final form.
    if (!scanPastString(scanner, metadataBeginning, nullptr))
        return std::nullopt;
    auto content = scanner.scanUpToStringView(metadataEnding);
    if (!content)
        return std::nullopt;
    return metadataTextFromContent(*content);
}

void appendDistinctMetadataTexts(Scanner scanner, std::vector<std::string>& texts, bool& foundAny)
{
    while (scanPastString(scanner, metadataBeginning, nullptr)) {
        auto content = scanner.scanUpToStringView(metadataEnding);
        if (!content || !scanner.scanString(metadataEnding))
            break;
        foundAny = true;
        std::string text = metadataTextFromContent(*content);
        if (std::find(texts.begin(), texts.end(), text) == texts.end())
            texts.push_back(std::move(text));
    }
}

// The items "<rdf:li ...>" … "</rdf:li>" of a list, each as its own text, until a look-up fails.
template<typename Visit>
void forEachItem(std::string text, std::string_view itemBeginning, Visit visit)
{
    Scanner scanner(std::move(text));
    std::string item;
    while (scanElement(scanner, itemBeginning, "</rdf:li>", item))
        visit(std::move(item));
}

// The content of container, then of list inside it; nothing when either is missing.
std::optional<std::string> listText(Scanner& scanner, std::string_view containerBeginning, std::string_view containerEnding,
    std::string_view listBeginning, std::string_view listEnding)
{
    std::string container;
    if (!scanElement(scanner, containerBeginning, containerEnding, container))
        return std::nullopt;
    Scanner containerScanner(std::move(container));
    std::string list;
    if (!scanElement(containerScanner, listBeginning, listEnding, list))
        return std::nullopt;
    return list;
}

constexpr std::string_view resourceItem = "<rdf:li rdf:parseType=\"Resource\">";

enum class NumberKindInText { Integer, Float };
struct ColorValueTag {
    std::string_view tag;
    char const* key;
    NumberKindInText kind;
};

std::vector<ColorValueTag> colorValueTagsForMode(std::string const& mode)
{
    using enum NumberKindInText;
    // Exact, case-sensitive: a mode of "rgb" names no values although its tag matched ignoring case.
    if (mode == "RGB")
        return { { "<xapG:red>", "red", Integer }, { "<xapG:green>", "green", Integer }, { "<xapG:blue>", "blue", Integer } };
    if (mode == "CMYK")
        return { { "<xapG:cyan>", "cyan", Float }, { "<xapG:magenta>", "magenta", Float }, { "<xapG:yellow>", "yellow", Float },
            { "<xapG:black>", "black", Float } };
    if (mode == "GRAY")
        return { { "<xapG:gray>", "gray", Integer } };
    if (mode == "LAB")
        return { { "<xapG:L>", "L", Float }, { "<xapG:A>", "A", Integer }, { "<xapG:B>", "B", Integer } };
    return {};
}

// A spot colour that is also a plate of the document. Both names re-decoded, so a spot plate named in
// UTF-8 ("Weiß") matches its swatch.
char const* segmentOf(
    std::string const& swatchName, std::optional<std::string> const& type, std::vector<std::string> const* plateNames)
{
    bool isPlate = plateNames && type == "SPOT"
        && std::find_if(plateNames->begin(), plateNames->end(),
               [&](std::string const& plate) { return redecodedUTF8(plate) == swatchName; })
            != plateNames->end();
    return isPlate ? "PlateAndColor" : "Color";
}

// One colorant item's record, or nothing when the item has no swatch name to show or compare.
std::optional<Dictionary> colorantRecord(std::string item, std::vector<std::string> const* plateNames)
{
    Scanner scanner(std::move(item));
    std::string text;
    // An unterminated name still counts: it runs to the item's end.
    scanElement(scanner, "<xapG:swatchName>", "</xapG:swatchName>", text);
    if (text.empty())
        return std::nullopt;
    std::size_t const afterName = scanner.scanLocation();
    Dictionary record;
    std::string swatchName = redecodedUTF8(text);
    record["swatchName"] = Value(swatchName);

    std::optional<std::string> mode, type;
    scanner.setScanLocation(afterName);
    if (scanElement(scanner, "<xapG:mode>", "</xapG:mode>", text)) {
        mode = text;
        record["mode"] = Value(utf8FromLatin1(text));
    }
    scanner.setScanLocation(afterName);
    if (scanElement(scanner, "<xapG:tint>", "</xapG:tint>", text, true))
        record["tint"] = Value(utf8FromLatin1(text));
    scanner.setScanLocation(afterName);
    if (scanElement(scanner, "<xapG:type>", "</xapG:type>", text)) {
        type = text;
        record["type"] = Value(utf8FromLatin1(text));
    }

    record["segment"] = Value(segmentOf(swatchName, type, plateNames));

    // Values are searched from where the type look-up left the scanner, each after the previous one.
    for (auto const& value : colorValueTagsForMode(mode.value_or(""))) {
        if (!scanPastString(scanner, value.tag, nullptr))
            continue;
        if (value.kind == NumberKindInText::Integer) {
            std::int32_t number = 0;
            if (scanner.scanInt(&number))
                record[value.key] = Value(int(number));
        } else {
            float number = 0;
            if (scanner.scanFloat(&number))
                record[value.key] = Value(number);
        }
    }
    return record;
}

// The same record from the second reading's fields, which come in any order.
std::optional<Dictionary> colorantRecord(RdfFields const& fields, std::vector<std::string> const* plateNames)
{
    auto field = [&](std::string_view name) -> std::optional<std::string> {
        auto found = fields.find(name);
        return found == fields.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    auto name = field("swatchName");
    if (!name)
        return std::nullopt;
    Dictionary record;
    std::string swatchName = redecodedUTF8(*name);
    record["swatchName"] = Value(swatchName);
    auto mode = field("mode"), tint = field("tint"), type = field("type");
    if (mode)
        record["mode"] = Value(utf8FromLatin1(*mode));
    if (tint)
        record["tint"] = Value(utf8FromLatin1(*tint));
    if (type)
        record["type"] = Value(utf8FromLatin1(*type));
    record["segment"] = Value(segmentOf(swatchName, type, plateNames));
    // The value elements are named as the keys are, and read as numbers the same way.
    for (auto const& value : colorValueTagsForMode(mode.value_or(""))) {
        auto text = field(value.key);
        if (!text)
            continue;
        Scanner number(*text);
        if (value.kind == NumberKindInText::Integer) {
            std::int32_t integer = 0;
            if (number.scanInt(&integer))
                record[value.key] = Value(int(integer));
        } else {
            float real = 0;
            if (number.scanFloat(&real))
                record[value.key] = Value(real);
        }
    }
    return record;
}

}

std::optional<std::string> AuxilaryStringFromFileHandle(FileHandle& fileHandle, CFStringRef contentTypeUTI)
{
    if (!fileHandle.isOpen())
        return std::nullopt;
    bool const inDesign = VSutiIsInDesign(contentTypeUTI);
    bool const interchange = VSutiIsInDesignINX(contentTypeUTI);
    std::uint64_t const size = fileHandle.seekToEndOfFile();

    if (inDesign) {
        if (auto text = metadataTextInWindow(windowScanner(fileHandle, tailWindowStart(size), true), true))
            return text;
    }
    return metadataTextInWindow(windowScanner(fileHandle, 0, true), inDesign || interchange);
}

std::unique_ptr<Scanner> AuxilaryScannerFromFileHandle(FileHandle& fileHandle, CFStringRef contentTypeUTI)
{
    auto text = AuxilaryStringFromFileHandle(fileHandle, contentTypeUTI);
    if (!text)
        return nullptr;
    return std::make_unique<Scanner>(std::move(*text));
}

std::optional<std::vector<std::string>> AuxilaryStringsFromFileHandle(FileHandle& fileHandle)
{
    if (!fileHandle.isOpen())
        return std::nullopt;
    std::uint64_t const size = fileHandle.seekToEndOfFile();
    std::vector<std::string> texts;
    bool foundAny = false;
    appendDistinctMetadataTexts(windowScanner(fileHandle, tailWindowStart(size), false), texts, foundAny);
    if (!foundAny && size > VSMetadataWindowSize)
        appendDistinctMetadataTexts(windowScanner(fileHandle, 0, false), texts, foundAny);
    if (texts.empty())
        return std::nullopt;
    return texts;
}

std::int32_t CreatorVersionFromScanner(Scanner* scanner)
{
    if (!scanner)
        return 0;
    scanner->setScanLocation(0);
    std::string dictionary;
    // The dictionary text ends at the first ">>", and an empty one ends the search.
    while (scanElement(*scanner, "<<", ">>", dictionary)) {
        Scanner entries(std::move(dictionary));
        std::int32_t version = 0;
        if (scanPastString(entries, "/CreatorVersion", nullptr, false) && entries.scanInt(&version))
            return version;
    }
    return 0;
}

namespace {

// One record per family (the rows), or every face the document lists.
RecordList fontsFromElements(Scanner& scanner, bool onePerFamily)
{
    scanner.setScanLocation(0);
    RecordList fonts;
    auto bag = listText(scanner, "<xapTPg:Fonts>", "</xapTPg:Fonts>", "<rdf:Bag>", "</rdf:Bag>");
    if (!bag)
        return fonts;

    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> fields { {
        { "fontName", "stFnt:fontName>" },
        { "fontFamily", "stFnt:fontFamily>" },
        { "fontType", "stFnt:fontType>" },
        { "fontFileName", "stFnt:fontFileName>" },
    } };
    std::vector<std::string> familiesSeen;
    forEachItem(std::move(*bag), resourceItem, [&](std::string item) {
        Scanner fieldScanner(std::move(item));
        Dictionary record;
        std::optional<std::string> family;
        std::string value;
        // One scanner for the four fields: each is found only after the previous one.
        for (auto const& [key, element] : fields) {
            scanElement(fieldScanner, "<" + std::string(element), "</" + std::string(element), value);
            if (value.empty())
                continue;
            if (key == "fontFamily") {
                family = redecodedUTF8(value);
                record[std::string(key)] = Value(*family);
            } else {
                record[std::string(key)] = Value(utf8FromLatin1(value));
            }
        }
        // One record per family, the first in document order. An item without a family has nothing
        // to compare, so it is kept on its own.
        if (family && onePerFamily) {
            if (std::find(familiesSeen.begin(), familiesSeen.end(), *family) != familiesSeen.end())
                return;
            familiesSeen.push_back(*family);
        }
        fonts.push_back(std::move(record));
    });
    return fonts;
}

// The same records from the second reading's font items, whose fields come in any order.
RecordList fontsFromRdf(RdfMetadata const& metadata, bool onePerFamily)
{
    static constexpr std::array<std::string_view, 4> keys { "fontName", "fontFamily", "fontType", "fontFileName" };
    RecordList fonts;
    std::vector<std::string> familiesSeen;
    for (auto const& fields : metadata.fonts) {
        Dictionary record;
        std::optional<std::string> family;
        for (auto key : keys) {
            auto value = fields.find(key);
            if (value == fields.end())
                continue;
            if (key == "fontFamily") {
                family = redecodedUTF8(value->second);
                record[std::string(key)] = Value(*family);
            } else {
                record[std::string(key)] = Value(utf8FromLatin1(value->second));
            }
        }
        if (family && onePerFamily) {
            if (std::find(familiesSeen.begin(), familiesSeen.end(), *family) != familiesSeen.end())
                continue;
            familiesSeen.push_back(*family);
        }
        fonts.push_back(std::move(record));
    }
    return fonts;
}

// One image record per distinct path, in order.
void appendImageRecord(RecordList& images, std::vector<std::string>& pathsSeen, std::string const& pathAsRead)
{
    std::string path = redecodedUTF8(pathAsRead);
    if (std::find(pathsSeen.begin(), pathsSeen.end(), path) != pathsSeen.end())
        return;
    pathsSeen.push_back(path);
    images.push_back(Dictionary { { "imageName", Value(lastPathComponent(path)) }, { "imagePath", Value(path) } });
}

RecordList imagesFromElements(Scanner& scanner)
{
    scanner.setScanLocation(0);
    RecordList images;
    auto sequence = listText(scanner, "<xapMM:Manifest>", "</xapMM:Manifest>", "<rdf:Seq>", "</rdf:Seq>");
    if (!sequence)
        return images;

    std::vector<std::string> pathsSeen;
    forEachItem(std::move(*sequence), resourceItem, [&](std::string item) {
        Scanner itemScanner(std::move(item));
        std::string text;
        // The link form selects nothing, but the reference counts only after it.
        scanElement(itemScanner, "<stMfs:linkForm>", "</stMfs:linkForm>", text);
        if (!scanElement(itemScanner, "<stMfs:reference rdf:parseType=\"Resource\">", "</stMfs:reference>", text))
            return;
        Scanner referenceScanner(std::move(text));
        std::string pathAsRead;
        scanElement(referenceScanner, "<stRef:filePath>", "</stRef:filePath>", pathAsRead);
        if (pathAsRead.empty())
            return;
        appendImageRecord(images, pathsSeen, pathAsRead);
    });
    return images;
}

// The second reading, asked only for a property of which the text has no element the element
// search reads, and that the text names at all.
std::shared_ptr<RdfMetadata const> secondReading(
    Scanner const& scanner, MetadataProperty property, std::string_view propertyName)
{
    if (AuxilaryStringHasElementsOf(scanner.string(), property)
        || !AuxilaryStringNamesProperty(scanner.string(), propertyName))
        return nullptr;
    return RdfMetadataFromAuxilaryString(scanner.string());
}

}

bool AuxilaryStringHasElementsOf(std::string_view text, MetadataProperty property)
{
    using enum MetadataProperty;
    // The fields each search takes its values from; a list's container alone is no element of it,
    // since writers put struct items as attributes inside element-form containers.
    static constexpr std::string_view fontFields[] { "stFnt:fontName", "stFnt:fontFamily", "stFnt:fontType",
        "stFnt:fontFileName" };
    // The reference is a struct: its element, when it holds its path as an attribute, is not one the
    // element search takes (it wants rdf:parseType="Resource" and a path element).
    static constexpr std::string_view imageFields[] { "stMfs:linkForm", "stRef:filePath" };
    static constexpr std::string_view colorantFields[] { "xapG:swatchName", "xapG:mode", "xapG:type", "xapG:tint" };
    static constexpr std::string_view plateNames[] { "xapTPg:PlateNames" };
    static constexpr std::string_view thumbnail[] { "xapGImg:image" };
    static constexpr std::string_view creatorTool[] { "xap:CreatorTool" };
    static constexpr std::string_view format[] { "dc:format" };
    std::span<std::string_view const> names;
    switch (property) {
    case Fonts:
        names = fontFields;
        break;
    case Images:
        names = imageFields;
        break;
    case Colorants:
        names = colorantFields;
        break;
    case PlateNames:
        names = plateNames;
        break;
    case Thumbnail:
        names = thumbnail;
        break;
    case CreatorTool:
        names = creatorTool;
        break;
    case Format:
        names = format;
        break;
    }
    // A start tag: "<", the name, then what may end a tag's name.
    for (auto name : names) {
        for (std::size_t at = findIgnoringCase(text, name, 0); at != std::string_view::npos;
             at = findIgnoringCase(text, name, at + 1)) {
            if (at == 0 || text[at - 1] != '<' || at + name.size() >= text.size())
                continue;
            char const after = text[at + name.size()];
            if (after == '>' || after == '/' || Scanner::isSkippedCharacter(static_cast<unsigned char>(after)))
                return true;
        }
    }
    return false;
}

namespace {

std::optional<RecordList> fontsFromScanner(Scanner* scanner, bool onePerFamily)
{
    if (!scanner)
        return std::nullopt;
    RecordList fonts = fontsFromElements(*scanner, onePerFamily);
    if (fonts.empty()) {
        if (auto metadata = secondReading(*scanner, MetadataProperty::Fonts, "Fonts"))
            fonts = fontsFromRdf(*metadata, onePerFamily);
    }
    return fonts;
}

}

std::optional<RecordList> ParseFontsFromAuxilaryScanner(Scanner* scanner)
{
    return fontsFromScanner(scanner, true);
}

std::optional<RecordList> ParseFontFacesFromAuxilaryScanner(Scanner* scanner)
{
    return fontsFromScanner(scanner, false);
}

std::optional<RecordList> ParseImagesFromAuxilaryScanner(Scanner* scanner)
{
    if (!scanner)
        return std::nullopt;
    RecordList images = imagesFromElements(*scanner);
    if (images.empty()) {
        if (auto metadata = secondReading(*scanner, MetadataProperty::Images, "Manifest")) {
            std::vector<std::string> pathsSeen;
            for (auto const& path : metadata->linkPaths)
                appendImageRecord(images, pathsSeen, path);
        }
    }
    return images;
}

std::optional<RecordList> ParseColorsFromAuxilaryScanner(Scanner* scanner, CFStringRef contentTypeUTI)
{
    bool const illustrator = VSutiIsIllustrator(contentTypeUTI);
    if (!scanner)
        return std::nullopt;
    scanner->setScanLocation(0);

    std::vector<std::string> plateNames;
    if (illustrator) {
        if (auto sequence = listText(*scanner, "<xapTPg:PlateNames>", "</xapTPg:PlateNames>", "<rdf:Seq>", "</rdf:Seq>"))
            forEachItem(std::move(*sequence), "<rdf:li>", [&](std::string item) { plateNames.push_back(std::move(item)); });
        // The second reading leaves the scanner where the element search left it.
        if (plateNames.empty()) {
            if (auto metadata = secondReading(*scanner, MetadataProperty::PlateNames, "PlateNames"))
                plateNames = metadata->plateNames;
        }
    }
    std::vector<std::string> const* plates = plateNames.empty() ? nullptr : &plateNames;

    RecordList swatches;
    auto appendColorants = [&](std::string container) {
        Scanner containerScanner(std::move(container));
        std::string sequence;
        if (!scanElement(containerScanner, "<rdf:Seq>", "</rdf:Seq>", sequence))
            return;
        forEachItem(std::move(sequence), resourceItem, [&](std::string item) {
            if (auto record = colorantRecord(std::move(item), plates))
                swatches.push_back(std::move(*record));
        });
    };

    // InDesign keeps its swatches in one page-text colorants list. Other applications' documents
    // (EPS saved by Illustrator among them) keep them as Illustrator does, in swatch groups.
    std::string container;
    bool inDesignForm = false;
    if (!illustrator) {
        inDesignForm = scanElement(*scanner, "<xapTPg:Colorants>", "</xapTPg:Colorants>", container);
        if (inDesignForm)
            appendColorants(std::move(container));
        else
            scanner->setScanLocation(0);
    }
    // Illustrator writes one colorants list per swatch group, in the groups' order; for its own
    // documents they count only after the plate names, where the scanner now stands.
    // An empty group is passed over; one without its closing tag ends the search.
    while (!inDesignForm && !scanner->isAtEnd()) {
        std::size_t const before = scanner->scanLocation();
        if (scanElement(*scanner, "<xapG:Colorants>", "</xapG:Colorants>", container))
            appendColorants(std::move(container));
        else if (scanner->scanLocation() == before)
            break;
    }
    // No colorant item found as an element: the same lists, InDesign's or the swatch groups, read again.
    if (swatches.empty()) {
        if (auto metadata = secondReading(*scanner, MetadataProperty::Colorants, "Colorants")) {
            auto const& items
                = !illustrator && metadata->pageTextColorants ? *metadata->pageTextColorants : metadata->groupColorants;
            for (auto const& fields : items) {
                if (auto record = colorantRecord(fields, plates))
                    swatches.push_back(std::move(*record));
            }
        }
    }

    if (plates) {
        // Each put first, the last plate first, so that they come in printing order before the rest.
        for (auto plate = std::rbegin(processPlates); plate != std::rend(processPlates); ++plate) {
            if (std::find(plates->begin(), plates->end(), plate->name) != plates->end())
                swatches.insert(swatches.begin(), processPlateRecord(*plate));
        }
    }
    return swatches;
}

std::optional<std::string> PreviewImageStringFromAuxilaryScanner(Scanner* scanner)
{
    if (!scanner)
        return std::nullopt;
    scanner->setScanLocation(0);
    std::string text;
    if (!scanElement(*scanner, "<xapGImg:image>", "</xapGImg:image>", text)) {
        auto metadata = secondReading(*scanner, MetadataProperty::Thumbnail, "image");
        return metadata ? metadata->thumbnail : std::nullopt;
    }
    // "&#xA;" line breaks: x and A are Base64 letters, a carriage return is skipped by the decoder.
    constexpr std::string_view lineBreak = "&#xA;";
    std::string base64;
    base64.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(lineBreak); at != std::string::npos; at = text.find(lineBreak, from)) {
        base64.append(text, from, at - from).push_back('\r');
        from = at + lineBreak.size();
    }
    base64.append(text, from);
    return base64;
}

// The tool's name as read, one character per document byte, each written as its own code point.
std::optional<std::string> CreatorToolFromAuxilaryScanner(Scanner* scanner)
{
    if (!scanner)
        return std::nullopt;
    scanner->setScanLocation(0);
    std::string text;
    if (scanElement(*scanner, "<xap:CreatorTool>", "</xap:CreatorTool>", text))
        return utf8FromLatin1(text);
    auto metadata = secondReading(*scanner, MetadataProperty::CreatorTool, "CreatorTool");
    if (!metadata || !metadata->creatorTool)
        return std::nullopt;
    return utf8FromLatin1(*metadata->creatorTool);
}

bool PDFCompatibleFromAuxiliaryScanner(Scanner* scanner)
{
    if (!scanner)
        return false;
    scanner->setScanLocation(0);
    constexpr std::string_view format = "<dc:format>application/pdf</dc:format>";
    if (scanner->scanUpToString(format) && scanner->scanString(format))
        return true;
    // The format's value is what must stand in the text for any form of the property to declare it.
    if (findIgnoringCase(scanner->string(), "application/pdf") == std::string_view::npos
        || AuxilaryStringHasElementsOf(scanner->string(), MetadataProperty::Format))
        return false;
    auto metadata = RdfMetadataFromAuxilaryString(scanner->string());
    return metadata && metadata->pdfCompatible;
}

Dictionary processPlateRecord(ProcessPlate const& plate)
{
    return Dictionary {
        { "swatchName", Value(plate.name) },
        { "segment", Value("Plate") },
        { "mode", Value("CMYK") },
        { "type", Value("PROCESS") },
        { "cyan", Value(plate.cyan) },
        { "magenta", Value(plate.magenta) },
        { "yellow", Value(plate.yellow) },
        { "black", Value(plate.black) },
    };
}
