// Writes, at build time, the files that tell the desktop and the plug-in model which document types
// we read, from the table of document types (platform/core/DocumentTypes.cpp):
//   vistrel-type-files mime OUT                      the shared-mime-info package "vistrel install" adds
//   vistrel-type-files fill TEMPLATE OUT [NAME=VALUE...]
//       TEMPLATE with @MIME_TYPES@ (the desktop entries' MimeType list, aliases too), @MIME_TYPES_JSON@
//       (the same as JSON strings, for the KDE plug-in) and @CONTENT_TYPES@ (the bundle's
//       LSItemContentTypes, one <string> per line at the placeholder's indentation) filled, and every
//       @NAME@ given; any other @WORD@ left in it is an error.
#include "platform/core/DocumentTypes.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vs;

std::string xmlEscaped(std::string_view text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// A magic string value as shared-mime-info reads it: every byte as \xNN, so that a signature is written
// as the bytes it is, whatever they are.
std::string magicValue(std::string_view bytes)
{
    std::string value;
    for (unsigned char c : bytes) {
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02x", c);
        value += escape;
    }
    return value;
}

// shared-mime-info's own magic has priorities 50 (most) to 90; ours answers before the generic
// container types (XML, zip) at 50, below the strong ones.
constexpr int magicPriority = 60;

// The types the shared MIME database lacks, whole; to those it has, our extensions only, so that its
// descriptions in every language, its icons and first bytes stay as they are.
std::string mimePackage()
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!-- Written by the build from the table of document types (platform/core/DocumentTypes.cpp); installed by \"vistrel install\". -->\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (auto const& type : documentTypes()) {
        out << "  <mime-type type=\"" << xmlEscaped(type.mimeType) << "\">\n";
        if (!type.inSharedMimeInfo) {
            out << "    <comment>" << xmlEscaped(type.description) << "</comment>\n";
            if (!type.mimeParent.empty())
                out << "    <sub-class-of type=\"" << xmlEscaped(type.mimeParent) << "\"/>\n";
            for (auto alias : type.mimeAliases)
                out << "    <alias type=\"" << xmlEscaped(alias) << "\"/>\n";
            out << "    <generic-icon name=\"" << xmlEscaped(type.genericIcon) << "\"/>\n";
            // A signature that needs a mark after its start is ours alone: one magic match cannot say
            // "in the first line".
            bool anyMagic = false;
            for (auto const& signature : type.signatures) {
                if (!signature.marks.empty())
                    continue;
                if (!anyMagic)
                    out << "    <magic priority=\"" << magicPriority << "\">\n";
                anyMagic = true;
                out << "      <match type=\"string\" offset=\"0\" value=\"" << magicValue(signature.start) << "\"/>\n";
            }
            if (anyMagic)
                out << "    </magic>\n";
        }
        for (auto extension : type.extensions)
            out << "    <glob pattern=\"*." << xmlEscaped(extension) << "\"/>\n";
        out << "  </mime-type>\n";
    }
    out << "</mime-info>\n";
    return out.str();
}

// Each type and then its aliases: a desktop that does not resolve an alias to its type (tumbler asks
// by the name a file manager passes) still finds us.
std::string mimeTypeList()
{
    std::string list;
    for (auto const& type : documentTypes()) {
        (list += type.mimeType) += ';';
        for (auto alias : type.mimeAliases)
            (list += alias) += ';';
    }
    return list;
}

// The same list as JSON strings, for the KDE plug-in's metadata: "a", "b".
std::string mimeTypeJSONList()
{
    std::string list;
    for (auto const& type : documentTypes()) {
        (((list += list.empty() ? "\"" : ", \"") += type.mimeType) += '"');
        for (auto alias : type.mimeAliases)
            ((list += ", \"") += alias) += '"';
    }
    return list;
}

// Each identifier as a property-list string, one a line, at the placeholder's indentation.
std::string contentTypeStrings(std::string const& indentation)
{
    std::string strings;
    for (auto const& type : documentTypes()) {
        for (auto identifier : type.contentTypes)
            strings += (strings.empty() ? "" : "\n" + indentation) + "<string>" + xmlEscaped(identifier) + "</string>";
    }
    return strings;
}

std::string filled(std::string text, std::map<std::string, std::string> const& values, std::string& error)
{
    std::string result;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t at = text.find('@', position);
        std::size_t end = at == std::string::npos ? std::string::npos : text.find('@', at + 1);
        if (end == std::string::npos) {
            result.append(text, position);
            break;
        }
        std::string name = text.substr(at + 1, end - at - 1);
        bool isName = !name.empty() && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789") == std::string::npos;
        if (!isName) {
            result.append(text, position, end - position);
            position = end;
            continue;
        }
        result.append(text, position, at - position);
        if (name == "CONTENT_TYPES") {
            std::size_t lineStart = result.rfind('\n') + 1;
            result += contentTypeStrings(result.substr(lineStart));
        } else if (name == "MIME_TYPES") {
            result += mimeTypeList();
        } else if (name == "MIME_TYPES_JSON") {
            result += mimeTypeJSONList();
        } else if (auto found = values.find(name); found != values.end()) {
            result += found->second;
        } else {
            error = "@" + name + "@ has no value";
            return {};
        }
        position = end + 1;
    }
    return result;
}

bool writeFile(std::string const& path, std::string const& text)
{
    std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out)
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

int usage()
{
    std::cerr << "usage: vistrel-type-files mime OUT | fill TEMPLATE OUT [NAME=VALUE...]\n";
    return 2;
}

}

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 2 && arguments[0] == "mime") {
        if (!writeFile(arguments[1], mimePackage())) {
            std::cerr << "vistrel-type-files: cannot write " << arguments[1] << "\n";
            return 1;
        }
        return 0;
    }
    if (arguments.size() < 3 || arguments[0] != "fill")
        return usage();
    std::map<std::string, std::string> values;
    for (std::size_t index = 3; index < arguments.size(); ++index) {
        auto equals = arguments[index].find('=');
        if (equals == std::string::npos)
            return usage();
        values[arguments[index].substr(0, equals)] = arguments[index].substr(equals + 1);
    }
    std::ifstream in(arguments[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        std::cerr << "vistrel-type-files: cannot read " << arguments[1] << "\n";
        return 1;
    }
    std::string error;
    std::string result = filled(text.str(), values, error);
    if (!error.empty()) {
        std::cerr << "vistrel-type-files: " << arguments[1] << ": " << error << "\n";
        return 1;
    }
    if (!writeFile(arguments[2], result)) {
        std::cerr << "vistrel-type-files: cannot write " << arguments[2] << "\n";
        return 1;
    }
    return 0;
}
