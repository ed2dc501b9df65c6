// Quick Look request objects and identifiers.
#include "platform/core/QuickLook.h"

#include <utility>

namespace vs {

char const* const kQLPreviewPropertyAttachmentsKey = "Attachments";
char const* const kQLPreviewPropertyMIMETypeKey = "MimeType";
char const* const kQLPreviewPropertyAttachmentDataKey = "AttachmentData";
char const* const kUTTypeHTML = "public.html";

CFUUIDRef kQLGeneratorTypeID()
{
    return CFUUIDGetConstantUUIDWithBytes(
        { 0x5E, 0x2D, 0x96, 0x80, 0x50, 0x22, 0x40, 0xFA, 0xB8, 0x06, 0x43, 0x34, 0x96, 0x22, 0xE5, 0xB9 });
}

CFUUIDRef kQLGeneratorCallbacksInterfaceID()
{
    return CFUUIDGetConstantUUIDWithBytes(
        { 0x86, 0x5A, 0xF5, 0xE0, 0x6D, 0x30, 0x43, 0x45, 0x95, 0x1B, 0xD3, 0x71, 0x05, 0x75, 0x4F, 0x2D });
}

CFUUIDRef IUnknownUUID()
{
    return CFUUIDGetConstantUUIDWithBytes(
        { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 });
}

void QLPreviewRequestSetDataRepresentation(QLPreviewRequestRef preview, std::string const* data, CFStringRef contentType,
    Dictionary const& properties)
{
    if (!preview)
        return;
    preview->hasData = data != nullptr;
    preview->data = data ? *data : std::string();
    preview->contentType = contentType ? *contentType : std::string();
    preview->properties = properties;
}

void QLThumbnailRequestSetImageWithData(QLThumbnailRequestRef thumbnail, std::string data, CFDictionaryRef properties)
{
    if (!thumbnail)
        return;
    thumbnail->hasImage = true;
    thumbnail->imageData = std::move(data);
    thumbnail->hasProperties = properties != nullptr;
}

}
