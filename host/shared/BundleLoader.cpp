// Generator bundles: Info.plist, dlopen, factory, QueryInterface, requests, Release.
#include "host/shared/BundleLoader.h"

#include "host/shared/Files.h"

#include "platform/core/FileSystem.h"

#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <unistd.h>

namespace host {

namespace {

using Factory = void* (*)(void* allocator, vs::CFUUIDRef const* typeID);

bool isGeneratorBundle(std::string const& path)
{
    bool isDirectory = false;
    // A name must be longer than the suffix alone: ".qlgenerator" (12 characters) is refused,
    // "/x.qlgenerator" passes when it is a folder holding Contents/Info.plist.
    return path.size() > 12 && path.compare(path.size() - 12, 12, ".qlgenerator") == 0
        && vs::fileExistsAtPath(path + "/Contents/Info.plist") && vs::fileExistsAtPath(path, isDirectory) && isDirectory;
}

std::vector<std::string> bundlesIn(std::string const& folder)
{
    std::vector<std::string> bundles;
    std::error_code error;
    // The error_code form makes a missing or unreadable folder give an empty list instead of
    // throwing.
    for (auto const& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string path = entry.path().string();
        if (isGeneratorBundle(path))
            bundles.push_back(path);
    }
    // Sorted because directory order is unspecified, and callers take the first match, so the
    // chosen bundle stays the same from run to run.
    std::sort(bundles.begin(), bundles.end());
    return bundles;
}

}

std::vector<std::string> generatorSearchFolders()
{
    std::vector<std::string> folders;
    std::string executable = commandFolder();
    // Without a known command folder, the folder and its sibling share/QuickLook are skipped;
    // earlier folders win over later ones.
    if (!executable.empty()) {
        folders.push_back(executable);
        folders.push_back(vs::stringByDeletingLastPathComponent(executable) + "/share/QuickLook");
    }
    for (auto const& library : vs::librarySearchPaths(vs::NSUserDomainMask | vs::NSLocalDomainMask))
        folders.push_back(library + "/QuickLook");
    folders.push_back("/usr/share/QuickLook");
    return folders;
}

Generator::~Generator()
{
    // An instance made by load holds two references, so Release is called until it reports none
    // left.
    if (m_instance) {
        // Release until the instance is gone: once for the query, once for the factory.
        while (interface()->Release(m_instance) > 0) { }
    }
    // The module stays loaded: its code may still be referenced by cached platform objects.
}

namespace {

bool bundleServes(vs::Bundle const& bundle, std::string const& contentType)
{
    auto const* info = bundle.infoDictionary();
    auto const* documentTypes = info ? vs::find(*info, "CFBundleDocumentTypes") : nullptr;
    if (!documentTypes || !documentTypes->array())
        return false;
    // Document types that are not dictionaries or lack an LSItemContentTypes array are skipped;
    // matching is exact, with no case folding.
    for (auto const& documentType : *documentTypes->array()) {
        auto const* dictionary = documentType.dictionary();
        auto const* types = dictionary ? vs::find(*dictionary, "LSItemContentTypes") : nullptr;
        if (!types || !types->array())
            continue;
        for (auto const& type : *types->array()) {
            if (type.string() && *type.string() == contentType)
                return true;
        }
    }
    return false;
}

}

bool Generator::serves(std::string const& contentType) const
{
    return bundleServes(*m_bundle, contentType);
}

std::unique_ptr<Generator> Generator::load(std::string const& bundlePath, std::string& error)
{
    auto bundle = vs::Bundle::bundleWithPath(bundlePath);
    auto const* info = bundle ? bundle->infoDictionary() : nullptr;
    if (!info) {
        error = bundlePath + ": not a bundle (no readable Contents/Info.plist)";
        return nullptr;
    }
    auto executable = vs::stringFor(*info, "CFBundleExecutable");
    if (!executable) {
        error = bundlePath + ": Info.plist names no CFBundleExecutable";
        return nullptr;
    }
    std::string typeID = vs::kQLGeneratorTypeID()->string();
    auto const* types = vs::find(*info, "CFPlugInTypes");
    auto const* factories = vs::find(*info, "CFPlugInFactories");
    // The generator type ID string is the key into CFPlugInTypes; only the first factory UUID it
    // lists is used.
    auto const* factoryList = types && types->dictionary() ? vs::find(*types->dictionary(), typeID) : nullptr;
    if (!factoryList || !factoryList->array() || factoryList->array()->empty() || !factories || !factories->dictionary()) {
        error = bundlePath + ": Info.plist registers no factory for the generator type";
        return nullptr;
    }
    auto const& factoryUUID = factoryList->array()->front();
    // That UUID's string then names the factory function in CFPlugInFactories.
    auto functionName = factoryUUID.string() ? vs::stringFor(*factories->dictionary(), *factoryUUID.string()) : std::nullopt;
    if (!functionName) {
        error = bundlePath + ": Info.plist names no factory function";
        return nullptr;
    }

    std::string modulePath = bundlePath + "/Contents/Linux/" + *executable;
    // RTLD_NOW makes an unresolved symbol fail here instead of during a request; RTLD_LOCAL keeps
    // the module's symbols from resolving other libraries.
    void* library = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        char const* reason = ::dlerror();
        error = reason ? reason : (modulePath + ": cannot be loaded");
        return nullptr;
    }
    auto factory = reinterpret_cast<Factory>(::dlsym(library, functionName->c_str()));
    if (!factory) {
        error = modulePath + ": no function " + *functionName;
        return nullptr;
    }
    vs::Bundle::registerLoadedBundle(bundle);

    vs::CFUUIDRef type = vs::kQLGeneratorTypeID();
    void* instance = factory(nullptr, &type);
    if (!instance) {
        error = modulePath + ": the factory made no instance";
        return nullptr;
    }
    // The instance begins with a pointer to its interface table, read through that first word.
    auto* table = *static_cast<vs::QLGeneratorInterfaceStruct**>(instance);
    void* callbacks = nullptr;
    // On refusal, the reference the factory gave is released before reporting.
    if (table->QueryInterface(instance, vs::kQLGeneratorCallbacksInterfaceID()->uuidBytes(), &callbacks) != vs::S_OK || !callbacks) {
        table->Release(instance);
        error = modulePath + ": the instance offers no generator callbacks";
        return nullptr;
    }
    std::unique_ptr<Generator> generator(new Generator);
    generator->m_bundle = bundle;
    generator->m_library = library;
    generator->m_instance = instance;
    return generator;
}

vs::BundlePtr Generator::bundleForContentType(std::string const& contentType)
{
    // Uses the same search order as forContentType but loads nothing; returns the first bundle
    // serving the type, or nullptr.
    for (auto const& folder : generatorSearchFolders()) {
        for (auto const& path : bundlesIn(folder)) {
            auto bundle = vs::Bundle::bundleWithPath(path);
            if (bundle && bundleServes(*bundle, contentType))
                return bundle;
        }
    }
    return nullptr;
}

std::unique_ptr<Generator> Generator::forContentType(std::string const& contentType, std::string& error)
{
    // The first readable bundle in search order, whatever types it declares.
    std::optional<std::string> firstBundle;
    for (auto const& folder : generatorSearchFolders()) {
        for (auto const& path : bundlesIn(folder)) {
            auto bundle = vs::Bundle::bundleWithPath(path);
            if (!bundle)
                continue;
            if (!firstBundle)
                firstBundle = path;
            if (!bundleServes(*bundle, contentType))
                continue;
            std::string loadError;
            if (auto generator = load(path, loadError))
                return generator;
            // Only the first load failure is kept, and a later bundle that loads still wins; any
            // failure also rules out the fallback below.
            if (error.empty())
                error = loadError;
        }
    }
    // Only a type forced with -c is one no bundle declares: it goes to the first bundle, whose own
    // gate decides what to make of it.
    if (error.empty() && firstBundle) {
        // Reached only when no bundle declares the type and none failed to load.
        if (auto generator = load(*firstBundle, error))
            return generator;
    }
    // Reached when no bundle was found at all.
    if (error.empty())
        error = "no generator for content type " + contentType;
    return nullptr;
}

void* Generator::symbol(char const* name) const
{
    // Gives nullptr when the module has no such symbol.
    return ::dlsym(m_library, name);
}

vs::QLPreviewRequest Generator::preview(std::string const& path, std::string const& contentType) const
{
    // A fresh request, URL and empty options each call; the generator fills the request through
    // its callbacks.
    vs::QLPreviewRequest request;
    vs::URL url { path };
    vs::Dictionary options;
    interface()->GeneratePreviewForURL(m_instance, &request, &url, &contentType, &options);
    return request;
}

vs::QLThumbnailRequest Generator::thumbnail(std::string const& path, std::string const& contentType, vs::CGSize maxSize) const
{
    vs::QLThumbnailRequest request;
    vs::URL url { path };
    vs::Dictionary options;
    // maxSize is passed through unchanged; the generator decides how to keep within it.
    interface()->GenerateThumbnailForURL(m_instance, &request, &url, &contentType, &options, maxSize);
    return request;
}

}
