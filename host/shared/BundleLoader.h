// Finding generator bundles, loading them, and driving their requests through the plug-in ABI.
#pragma once

#include "platform/core/Bundle.h"
#include "platform/core/QuickLook.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host {

// Where generator bundles are looked for, in order: beside the vistrel executable (the build tree),
// ../share/QuickLook beside it (an installed copy), the user's QuickLook folder, the local one.
std::vector<std::string> generatorSearchFolders();

// One loaded generator: its bundle, its module and one live instance queried for the callbacks.
class Generator {
public:
    ~Generator();
    Generator(Generator const&) = delete;
    Generator& operator=(Generator const&) = delete;

    // The first bundle among the search folders whose Info.plist lists contentType; nothing is loaded.
    static vs::BundlePtr bundleForContentType(std::string const& contentType);
    // The generator among the search folders that serves contentType (a type none declares, which only
    // -c gives, goes to the first bundle found); error says why there is none.
    static std::unique_ptr<Generator> forContentType(std::string const& contentType, std::string& error);
    // The bundle at bundlePath, whatever types it serves.
    static std::unique_ptr<Generator> load(std::string const& bundlePath, std::string& error);

    vs::BundlePtr const& bundle() const { return m_bundle; }
    bool serves(std::string const& contentType) const;

    // A further C function the module exports, or null.
    void* symbol(char const* name) const;

    vs::QLPreviewRequest preview(std::string const& path, std::string const& contentType) const;
    vs::QLThumbnailRequest thumbnail(std::string const& path, std::string const& contentType, vs::CGSize maxSize) const;

private:
    Generator() = default;
    vs::BundlePtr m_bundle;
    void* m_library { nullptr };
    void* m_instance { nullptr };
    vs::QLGeneratorInterfaceStruct* interface() const { return *static_cast<vs::QLGeneratorInterfaceStruct**>(m_instance); }
};

}
