// PostScript document structuring comments: header, "(atend)" trailer and continuation lines, read
// over bounded texts, and the metadata parsers' records made from them.
#include "DscComments.h"

#include "DocumentPages.h"
#include "VistrelUtilities.h"

#include "platform/core/TextEncoding.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unordered_set>

using namespace vs;

namespace {

// One comment as written: its keyword ("DocumentFonts" for "%%DocumentFonts:") and its lines, the
// first line's value and then each "%%+" line's.
struct Comment {
    std::string_view keyword;
    std::vector<std::string_view> lines;
};

bool isSpace(char character)
{
    return character == ' ' || character == '\t' || character == '\r' || character == '\n' || character == '\f';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The next line of text from at (which moves past its end of line: CR, LF or CR LF).
std::string_view nextLine(std::string_view text, std::size_t& at)
{
    std::size_t const start = at;
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos)
        end = text.size();
    at = end;
    if (at < text.size() && text[at] == '\r')
        ++at;
    if (at < text.size() && text[at] == '\n')
        ++at;
    return text.substr(start, end - start);
}

// "%%Keyword: value" as keyword and value; nothing for a line that is no "%%" comment.
std::optional<std::pair<std::string_view, std::string_view>> commentOf(std::string_view line)
{
    if (!line.starts_with("%%") || line.starts_with("%%+"))
        return std::nullopt;
    line.remove_prefix(2);
    std::size_t end = 0;
    while (end < line.size() && line[end] != ':' && !isSpace(line[end]))
        ++end;
    std::string_view keyword = line.substr(0, end);
    std::string_view value = line.substr(end);
    if (!value.empty() && value.front() == ':')
        value.remove_prefix(1);
    return std::pair { keyword, trimmed(value) };
}

// The comments of a run of lines, "%%+" lines joined to the comment before them. A header stops at
// %%EndComments or at its first line that is not a comment; a trailer runs to the text's end.
std::vector<Comment> commentsOf(std::string_view text, bool header)
{
    std::vector<Comment> comments;
    std::size_t at = 0;
    bool first = true;
    // A "%%+" line continues the comment on the line just before it (or before its other "%%+" lines).
    bool continuing = false;
    while (at < text.size()) {
        std::string_view line = nextLine(text, at);
        if (first && header) {
            first = false;
            // A stray Control-D before "%!", as some spoolers leave it.
            if (line.starts_with('\x04'))
                line.remove_prefix(1);
            if (!line.starts_with("%!"))
                return comments;
            continue;
        }
        if (line.starts_with("%%+")) {
            if (continuing && comments.back().lines.size() < DscListLimit)
                comments.back().lines.push_back(trimmed(line.substr(3)));
            continue;
        }
        continuing = false;
        if (header && (line.size() < 2 || line[0] != '%' || line.starts_with("%%EndComments")))
            break;
        // A plain comment ("% drawn by hand") among the header's is skipped, as viewers skip it: real
        // files put notes before their %%Creator.
        if (header && isSpace(line[1]))
            continue;
        if (auto comment = commentOf(line)) {
            // Real headers hold a few dozen comments; a window of nothing else is read up to this many.
            if (comments.size() >= 4 * DscListLimit)
                break;
            comments.push_back(Comment { comment->first, { comment->second } });
            continuing = true;
        }
    }
    return comments;
}

Comment const* firstComment(std::vector<Comment> const& comments, std::string_view keyword)
{
    auto found = std::find_if(
        comments.begin(), comments.end(), [&](Comment const& comment) { return comment.keyword == keyword; });
    return found == comments.end() ? nullptr : &*found;
}

Comment const* lastComment(std::vector<Comment> const& comments, std::string_view keyword)
{
    auto found = std::find_if(
        comments.rbegin(), comments.rend(), [&](Comment const& comment) { return comment.keyword == keyword; });
    return found == comments.rend() ? nullptr : &*found;
}

// A PostScript string's contents from just after its "(" to its balancing ")", escapes resolved;
// at is left after the ")" (or at the end, for a string never closed).
std::string stringToken(std::string_view text, std::size_t& at)
{
    std::string value;
    int depth = 1;
    while (at < text.size()) {
        char character = text[at++];
        if (character == '\\' && at < text.size()) {
            char escaped = text[at++];
            switch (escaped) {
            case 'n':
                character = '\n';
                break;
            case 'r':
                character = '\r';
                break;
            case 't':
                character = '\t';
                break;
            case 'b':
                character = '\b';
                break;
            case 'f':
                character = '\f';
                break;
            default:
                if (escaped >= '0' && escaped <= '7') {
                    int code = escaped - '0';
                    for (int digits = 1; digits < 3 && at < text.size() && text[at] >= '0' && text[at] <= '7'; ++digits)
                        code = code * 8 + (text[at++] - '0');
                    character = char(code & 0xFF);
                } else {
                    character = escaped;
                }
            }
        } else if (character == '(') {
            ++depth;
        } else if (character == ')' && --depth == 0) {
            break;
        }
        if (value.size() < DscValueLimit)
            value.push_back(character);
    }
    return value;
}

// The line's tokens: PostScript strings (their contents) and runs of other characters.
std::vector<std::string> tokensOf(std::string_view line)
{
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while (at < line.size() && tokens.size() < DscListLimit) {
        if (isSpace(line[at])) {
            ++at;
            continue;
        }
        if (line[at] == '(') {
            ++at;
            tokens.push_back(stringToken(line, at));
            continue;
        }
        std::size_t const start = at;
        while (at < line.size() && !isSpace(line[at]) && line[at] != '(')
            ++at;
        tokens.emplace_back(line.substr(start, std::min(at - start, DscValueLimit)));
    }
    return tokens;
}

// A text comment's value: the line as written, or when it opens with a PostScript string, its strings'
// contents joined by commas (Illustrator writes "%%For: (user) (organisation)", "%%CreationDate: (date)
// (time)"), empty ones left out.
std::optional<std::string> textOf(Comment const* comment)
{
    if (!comment)
        return std::nullopt;
    std::string_view line = comment->lines.front();
    std::string value;
    if (line.starts_with('(')) {
        for (auto const& token : tokensOf(line)) {
            std::string_view text = trimmed(token);
            if (text.empty())
                continue;
            if (!value.empty())
                value += ", ";
            value += text;
        }
        value.resize(std::min(value.size(), DscValueLimit));
    } else {
        value = std::string(line.substr(0, DscValueLimit));
    }
    value = std::string(trimmed(value));
    if (value.empty())
        return std::nullopt;
    return value;
}

// A list of distinct entries in the order first written, looked up in constant time: a header may
// repeat a name thousands of times.
class DistinctList {
public:
    explicit DistinctList(std::vector<std::string>& list)
        : m_list(list)
    {
    }
    void append(std::string value)
    {
        if (value.empty() || m_list.size() >= DscListLimit || !m_seen.insert(value).second)
            return;
        m_list.push_back(std::move(value));
    }

private:
    std::vector<std::string>& m_list;
    std::unordered_set<std::string> m_seen;
};

std::optional<double> numberOf(std::string const& token)
{
    if (token.empty())
        return std::nullopt;
    char* end = nullptr;
    double number = std::strtod(token.c_str(), &end);
    if (end != token.c_str() + token.size() || !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<Rect> boxOf(Comment const* comment)
{
    if (!comment)
        return std::nullopt;
    auto tokens = tokensOf(comment->lines.front());
    if (tokens.size() < 4)
        return std::nullopt;
    std::array<double, 4> corners {};
    for (std::size_t index = 0; index < 4; ++index) {
        auto number = numberOf(tokens[index]);
        if (!number)
            return std::nullopt;
        corners[index] = *number;
    }
    double const width = corners[2] - corners[0], height = corners[3] - corners[1];
    // A box without an area, or one no page could have, tells no size.
    if (!(width > 0 && height > 0 && width < 1e7 && height < 1e7))
        return std::nullopt;
    return Rect { float(corners[0]), float(corners[1]), float(width), float(height) };
}

float unitValue(double number) { return float(std::clamp(number, 0.0, 1.0)); }

// The custom colours by name, each once, in the order first named.
class CustomColors {
public:
    explicit CustomColors(std::vector<DscCustomColor>& colors)
        : m_colors(colors)
    {
    }
    // The colour of the name, added when there is room; null when the list is full.
    DscCustomColor* named(std::string const& name)
    {
        if (auto found = m_indexes.find(name); found != m_indexes.end())
            return &m_colors[found->second];
        if (m_colors.size() >= DscListLimit)
            return nullptr;
        m_indexes.emplace(name, m_colors.size());
        m_colors.push_back(DscCustomColor { name, std::nullopt, std::nullopt, false });
        return &m_colors.back();
    }

private:
    std::vector<DscCustomColor>& m_colors;
    std::unordered_map<std::string, std::size_t> m_indexes;
};

// "c m y k (name)" or "r g b (name)" lines of every %%CMYKCustomColor or %%RGBCustomColor comment.
void readColorValues(
    std::vector<Comment> const& comments, std::string_view keyword, std::size_t count, CustomColors& colors)
{
    for (auto const& comment : comments) {
        if (comment.keyword != keyword)
            continue;
        for (auto line : comment.lines) {
            auto tokens = tokensOf(line);
            if (tokens.size() < count + 1 || tokens[count].empty())
                continue;
            std::array<float, 4> values {};
            bool numbers = true;
            for (std::size_t index = 0; index < count && numbers; ++index) {
                auto number = numberOf(tokens[index]);
                numbers = number.has_value();
                values[index] = number ? unitValue(*number) : 0;
            }
            DscCustomColor* color = numbers ? colors.named(tokens[count]) : nullptr;
            if (!color)
                continue;
            if (count == 4)
                color->cmyk = values;
            else
                color->rgb = std::array<float, 3> { values[0], values[1], values[2] };
        }
    }
}
}

std::string xmlEscapedText(std::string_view value)
{
    std::string escaped;
    escaped.reserve(value.size());
    for (char character : value) {
        switch (character) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += character;
        }
    }
    return escaped;
}

DscComments readDscComments(std::string_view head, std::string_view tail)
{
    DscComments result;
    std::vector<Comment> const header = commentsOf(head, true);
    if (header.empty())
        return result;
    // The trailer is what follows the last %%Trailer line of the tail.
    std::vector<Comment> trailer;
    for (std::size_t at = tail.rfind("%%Trailer"); at != std::string_view::npos;
         at = at ? tail.rfind("%%Trailer", at - 1) : std::string_view::npos) {
        if (at == 0 || tail[at - 1] == '\r' || tail[at - 1] == '\n') {
            trailer = commentsOf(tail.substr(at), false);
            break;
        }
    }
    // A header value of "(atend)" stands for the trailer's last comment of the same keyword.
    auto comment = [&](std::string_view keyword) -> Comment const* {
        Comment const* found = firstComment(header, keyword);
        if (found && found->lines.front() == "(atend)")
            return lastComment(trailer, keyword);
        return found;
    };

    result.creator = textOf(comment("Creator"));
    result.title = textOf(comment("Title"));
    result.creationDate = textOf(comment("CreationDate"));
    result.forWhom = textOf(comment("For"));

    DistinctList fonts(result.fonts), files(result.files), processColors(result.processColors);
    CustomColors customColors(result.customColors);
    for (auto keyword : { "DocumentFonts", "DocumentNeededFonts" }) {
        if (auto const* list = comment(keyword)) {
            for (auto line : list->lines) {
                for (auto& name : tokensOf(line))
                    fonts.append(std::move(name));
            }
        }
    }
    // Each line of the needed resources names its resources' type first.
    if (auto const* resources = comment("DocumentNeededResources")) {
        for (auto line : resources->lines) {
            auto tokens = tokensOf(line);
            if (tokens.empty() || (tokens.front() != "font" && tokens.front() != "file"))
                continue;
            auto& list = tokens.front() == "font" ? fonts : files;
            for (std::size_t index = 1; index < tokens.size(); ++index)
                list.append(std::move(tokens[index]));
        }
    }
    for (auto keyword : { "DocumentFiles", "DocumentNeededFiles" }) {
        if (auto const* list = comment(keyword)) {
            for (auto line : list->lines) {
                for (auto& name : tokensOf(line))
                    files.append(std::move(name));
            }
        }
    }
    // Files included in the body are named where they are included.
    for (std::size_t at = head.find("%%IncludeFile:"); at != std::string_view::npos;
         at = head.find("%%IncludeFile:", at + 1)) {
        if (at != 0 && head[at - 1] != '\r' && head[at - 1] != '\n')
            continue;
        std::size_t lineEnd = at;
        auto tokens = tokensOf(commentOf(nextLine(head, lineEnd))->second);
        if (!tokens.empty())
            files.append(std::move(tokens.front()));
    }

    if (auto const* process = comment("DocumentProcessColors")) {
        for (auto line : process->lines) {
            for (auto& name : tokensOf(line)) {
                if (name == "Cyan" || name == "Magenta" || name == "Yellow" || name == "Black")
                    processColors.append(std::move(name));
            }
        }
    }
    if (auto const* custom = comment("DocumentCustomColors")) {
        for (auto line : custom->lines) {
            for (auto& name : tokensOf(line)) {
                if (DscCustomColor* color = name.empty() ? nullptr : customColors.named(name))
                    color->used = true;
            }
        }
    }
    readColorValues(header, "CMYKCustomColor", 4, customColors);
    readColorValues(header, "RGBCustomColor", 3, customColors);
    readColorValues(trailer, "CMYKCustomColor", 4, customColors);
    readColorValues(trailer, "RGBCustomColor", 3, customColors);

    // The box the picture is cropped to and sized by, as gs's EPS crop takes it: the fine box where it
    // has an area, else the integer box; so the page size said is the picture's.
    auto const box = boxOf(comment("BoundingBox"));
    auto const fine = boxOf(comment("HiResBoundingBox"));
    result.boundingBox = fine ? fine : box;
    if (auto const* pages = comment("Pages")) {
        auto tokens = tokensOf(pages->lines.front());
        if (!tokens.empty()) {
            if (auto number = numberOf(tokens.front());
                number && *number >= 0 && *number < 1e9 && *number == std::floor(*number))
                result.pages = std::int64_t(*number);
        }
    }
    return result;
}

std::optional<DscComments> DscCommentsFromFileHandle(FileHandle& fileHandle, CFStringRef contentTypeUTI)
{
    if (!fileHandle.isOpen() || !(VSutiIsEPS(contentTypeUTI) || VSutiIsIllustrator(contentTypeUTI)))
        return std::nullopt;
    std::uint64_t const size = fileHandle.seekToEndOfFile();
    // A DOS EPS binary keeps its PostScript as one section, placed by its header.
    std::uint64_t start = 0, end = size;
    fileHandle.seekToFileOffset(0);
    std::string const binaryHeader = fileHandle.readDataOfLength(12);
    bool const binary = binaryHeader.size() == 12 && binaryHeader.starts_with("\xC5\xD0\xD3\xC6");
    // Most Illustrator files are PDF: nothing more is read of them.
    if (!binary && !binaryHeader.starts_with("%!") && !binaryHeader.starts_with("\x04%!"))
        return std::nullopt;
    if (binary) {
        auto word = [&](std::size_t at) {
            std::uint32_t value = 0;
            for (std::size_t index = 0; index < 4; ++index)
                value |= std::uint32_t(static_cast<unsigned char>(binaryHeader[at + index])) << (8 * index);
            return std::uint64_t(value);
        };
        start = std::min(word(4), size);
        end = std::min(start + word(8), size);
    }
    std::uint64_t const length = end - start;
    std::uint64_t const windowSize = std::min<std::uint64_t>(length, VSMetadataWindowSize);
    fileHandle.seekToFileOffset(start);
    std::string const head = fileHandle.readDataOfLength(std::size_t(windowSize));
    if (!head.starts_with("%!") && !head.starts_with("\x04%!"))
        return std::nullopt;
    std::string tail;
    if (length > windowSize) {
        fileHandle.seekToFileOffset(end - windowSize);
        tail = fileHandle.readDataOfLength(std::size_t(windowSize));
    }
    return readDscComments(head, length > windowSize ? std::string_view(tail) : std::string_view(head));
}

DocumentPages PagesFromDscComments(DscComments const& comments)
{
    DocumentPages pages;
    // An EPS says "%%Pages: 0" or nothing: its one picture is its page.
    if (comments.pages && *comments.pages > 0)
        pages.count = comments.pages;
    else if (comments.boundingBox)
        pages.count = 1;
    if (pages.count == 1 && comments.boundingBox)
        pages.sizes.push_back(Size { comments.boundingBox->width, comments.boundingBox->height });
    return pages;
}

RecordList FontsFromDscComments(DscComments const& comments)
{
    RecordList fonts;
    for (auto const& name : comments.fonts) {
        std::string const escaped = xmlEscapedText(name);
        std::string const family = escaped.substr(0, escaped.find('-'));
        Dictionary record { { "fontName", Value(utf8FromLatin1(escaped)) } };
        if (!family.empty())
            record["fontFamily"] = Value(redecodedUTF8(family));
        fonts.push_back(std::move(record));
    }
    return fonts;
}

RecordList ImagesFromDscComments(DscComments const& comments)
{
    RecordList images;
    for (auto const& file : comments.files) {
        std::string const path = redecodedUTF8(xmlEscapedText(file));
        // A classic Mac OS path ("Macintosh HD:Art:logo.eps") names its file after its last colon.
        std::string name = lastPathComponent(path);
        if (path.find('/') == std::string::npos && name.find(':') != std::string::npos)
            name = name.substr(name.rfind(':') + 1);
        images.push_back(Dictionary { { "imageName", Value(name) }, { "imagePath", Value(path) } });
    }
    return images;
}

RecordList SwatchesFromDscComments(DscComments const& comments)
{
    RecordList swatches;
    for (auto const& plate : processPlates) {
        if (std::find(comments.processColors.begin(), comments.processColors.end(), plate.name)
            == comments.processColors.end())
            continue;
        swatches.push_back(processPlateRecord(plate));
    }
    // Values as the metadata writes them: CMYK in percent, RGB from 0 to 255.
    auto percent = [](float unit) { return std::round(unit * 10000) / 100; };
    for (auto const& color : comments.customColors) {
        Dictionary record { { "swatchName", Value(redecodedUTF8(xmlEscapedText(color.name))) },
            { "segment", Value(color.used ? "PlateAndColor" : "Color") }, { "type", Value("SPOT") } };
        if (color.cmyk) {
            record["mode"] = Value("CMYK");
            record["cyan"] = Value(percent((*color.cmyk)[0]));
            record["magenta"] = Value(percent((*color.cmyk)[1]));
            record["yellow"] = Value(percent((*color.cmyk)[2]));
            record["black"] = Value(percent((*color.cmyk)[3]));
        } else if (color.rgb) {
            record["mode"] = Value("RGB");
            record["red"] = Value(int(std::lround((*color.rgb)[0] * 255)));
            record["green"] = Value(int(std::lround((*color.rgb)[1] * 255)));
            record["blue"] = Value(int(std::lround((*color.rgb)[2] * 255)));
        }
        swatches.push_back(std::move(record));
    }
    return swatches;
}

namespace {

// Whether the metadata holds the list itself, empty or not: a tag of one of its containers, under
// any prefix ("xapTPg:Fonts", or another prefix exempi reads the same namespace by).
bool metadataHoldsList(Scanner* metadata, std::initializer_list<std::string_view> containers)
{
    if (!metadata)
        return false;
    std::string_view const text = metadata->string();
    for (auto container : containers) {
        for (std::size_t at = text.find(container); at != std::string_view::npos; at = text.find(container, at + 1)) {
            std::size_t const end = at + container.size();
            if (at > 0 && text[at - 1] == ':' && end < text.size()
                && (text[end] == '>' || text[end] == '/' || text[end] == ' ' || text[end] == '\n'
                    || text[end] == '\t' || text[end] == '\r'))
                return true;
        }
    }
    return false;
}

// Nothing (unknown) when neither the metadata nor the comments say anything of the list; an empty
// list only where the document writes one.
std::optional<RecordList> withFallback(std::optional<RecordList> records, Scanner* metadata,
    DscComments const* comments, std::initializer_list<MetadataProperty> properties,
    RecordList (*fromComments)(DscComments const&), std::initializer_list<std::string_view> containers)
{
    if (records && !records->empty())
        return records;
    bool const holdsList = metadataHoldsList(metadata, containers);
    if (!comments)
        return holdsList ? records : std::nullopt;
    if (metadata) {
        for (auto property : properties) {
            if (AuxilaryStringHasElementsOf(metadata->string(), property))
                return records;
        }
    }
    RecordList fallback = fromComments(*comments);
    if (fallback.empty())
        return holdsList ? records : std::nullopt;
    return fallback;
}

}

std::optional<RecordList> FontsWithDscFallback(
    std::optional<RecordList> fonts, Scanner* metadata, DscComments const* comments)
{
    return withFallback(std::move(fonts), metadata, comments, { MetadataProperty::Fonts }, FontsFromDscComments, { "Fonts" });
}

std::optional<RecordList> ImagesWithDscFallback(
    std::optional<RecordList> images, Scanner* metadata, DscComments const* comments)
{
    return withFallback(std::move(images), metadata, comments, { MetadataProperty::Images }, ImagesFromDscComments, { "Manifest" });
}

std::optional<RecordList> SwatchesWithDscFallback(
    std::optional<RecordList> swatches, Scanner* metadata, DscComments const* comments)
{
    return withFallback(std::move(swatches), metadata, comments,
        { MetadataProperty::Colorants, MetadataProperty::PlateNames }, SwatchesFromDscComments,
        { "SwatchGroups", "Colorants", "PlateNames" });
}
