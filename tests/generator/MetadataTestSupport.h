// Temporary document files and content types for the metadata tests.
#pragma once

#include "Vistrel.h"

#include "platform/core/Json.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <unistd.h>

namespace vs {

// Failures show values as JSON rather than as bytes.
inline void PrintTo(Value const& value, std::ostream* out)
{
    *out << jsonFromValue(value);
}

}

namespace metadata_test {

inline std::string const illustratorType = "com.adobe.illustrator.ai-image";
inline std::string const epsType = "com.adobe.encapsulated-postscript";
inline std::string const inDesignType = "com.adobe.indesign.indd-document";
inline std::string const interchangeType = "com.adobe.indesign.inx-interchange";

// A file with the given bytes in a fresh temporary folder, removed again at the end of the test.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string const& bytes)
    {
        char folder[] = "/tmp/vistrel-metadata-XXXXXX";
        if (::mkdtemp(folder))
            m_folder = folder;
        m_path = m_folder + "/document";
        std::ofstream(m_path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    ~TemporaryFile()
    {
        std::remove(m_path.c_str());
        ::rmdir(m_folder.c_str());
    }
    TemporaryFile(TemporaryFile const&) = delete;
    TemporaryFile& operator=(TemporaryFile const&) = delete;
    std::string const& path() const { return m_path; }

private:
    std::string m_folder;
    std::string m_path;
};

inline std::optional<std::string> metadataTextOf(std::string const& bytes, std::string const& contentType)
{
    TemporaryFile file(bytes);
    auto handle = vs::FileHandle::forReadingAtPath(file.path());
    return AuxilaryStringFromFileHandle(handle, &contentType);
}

inline std::string const standardPacketHeader = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";

// A packet that names itself by a creator tool, so a test can tell which element was taken.
inline std::string element(std::string const& name)
{
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><xap:CreatorTool>" + name + "</xap:CreatorTool></x:xmpmeta>";
}

inline std::string creatorToolOf(std::optional<std::string> const& text)
{
    if (!text)
        return "(none)";
    vs::Scanner scanner(*text);
    return CreatorToolFromAuxilaryScanner(&scanner).value_or("(no tool)");
}

}
