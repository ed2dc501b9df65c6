// Quick Look's side of the generator interface: request objects, the interface table layout, and
// the calls with which a generator hands its results back.
#pragma once

#include "platform/core/PlugIn.h"
#include "platform/core/Value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vs {

using OSStatus = std::int32_t;
using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using LPVOID = void*;
using REFIID = CFUUIDBytes;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80000004u);

// A document address. Only file URLs exist here; path is the file-system path.
struct URL {
    std::string path;
};
using CFURLRef = URL const*;
// Content type identifiers and other strings may be absent (null).
using CFStringRef = std::string const*;
using CFDictionaryRef = Dictionary const*;

struct CGSize {
    float width { 0 };
    float height { 0 };
};

// What a preview request receives from its generator.
struct QLPreviewRequest {
    bool hasData { false };
    std::string data;
    std::string contentType;
    Dictionary properties;
};
using QLPreviewRequestRef = QLPreviewRequest*;

// What a thumbnail request receives from its generator.
struct QLThumbnailRequest {
    bool hasImage { false };
    std::string imageData;
    bool hasProperties { false };
};
using QLThumbnailRequestRef = QLThumbnailRequest*;

// The generator interface table: the COM reserved word, the three COM methods, the four callbacks.
struct QLGeneratorInterfaceStruct {
    void* _reserved;
    HRESULT (*QueryInterface)(void* thisInstance, REFIID iid, LPVOID* ppv);
    ULONG (*AddRef)(void* thisInstance);
    ULONG (*Release)(void* thisInstance);
    OSStatus (*GenerateThumbnailForURL)(void* thisInterface, QLThumbnailRequestRef thumbnail, CFURLRef url,
        CFStringRef contentTypeUTI, CFDictionaryRef options, CGSize maxSize);
    void (*CancelThumbnailGeneration)(void* thisInterface, QLThumbnailRequestRef thumbnail);
    OSStatus (*GeneratePreviewForURL)(void* thisInterface, QLPreviewRequestRef preview, CFURLRef url,
        CFStringRef contentTypeUTI, CFDictionaryRef options);
    void (*CancelPreviewGeneration)(void* thisInterface, QLPreviewRequestRef preview);
};

// The generator type and the callbacks interface of Quick Look generators.
CFUUIDRef kQLGeneratorTypeID();
CFUUIDRef kQLGeneratorCallbacksInterfaceID();
// IUnknown's identifier, 00000000-0000-0000-C000-000000000046.
CFUUIDRef IUnknownUUID();

extern char const* const kQLPreviewPropertyAttachmentsKey;
extern char const* const kQLPreviewPropertyMIMETypeKey;
extern char const* const kQLPreviewPropertyAttachmentDataKey;
extern char const* const kUTTypeHTML;

// data null means "no page".
void QLPreviewRequestSetDataRepresentation(QLPreviewRequestRef preview, std::string const* data, CFStringRef contentType,
    Dictionary const& properties);
// The data is taken over when it is moved in.
void QLThumbnailRequestSetImageWithData(QLThumbnailRequestRef thumbnail, std::string data, CFDictionaryRef properties);

}
