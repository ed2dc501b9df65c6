// The plug-in's entry: factory, instances with their reference count, and the interface table.
#include "main.h"

#include "GeneratePreviewForURL.h"
#include "GenerateThumbnailForURL.h"

using namespace vs;

vs::QLGeneratorInterfaceStruct const myInterfaceFtbl = {
    nullptr,
    QuickLookGeneratorQueryInterface,
    QuickLookGeneratorPluginAddRef,
    QuickLookGeneratorPluginRelease,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

QuickLookGeneratorPluginType* AllocQuickLookGeneratorPluginType(CFUUIDRef const& inFactoryID)
{
    auto* instance = new (std::nothrow) QuickLookGeneratorPluginType {};
    if (!instance)
        return nullptr;
    instance->interfaceTable = new (std::nothrow) QLGeneratorInterfaceStruct(myInterfaceFtbl);
    if (!instance->interfaceTable) {
        delete instance;
        return nullptr;
    }
    instance->factoryID = inFactoryID;
    CFPlugInAddInstanceForFactory(inFactoryID);
    instance->refCount = 1;
    return instance;
}

void DeallocQuickLookGeneratorPluginType(QuickLookGeneratorPluginType* thisInstance)
{
    CFUUIDRef factoryID = thisInstance->factoryID;
    delete thisInstance->interfaceTable;
    delete thisInstance;
    if (factoryID)
        CFPlugInRemoveInstanceForFactory(factoryID);
}

HRESULT QuickLookGeneratorQueryInterface(void* thisInstance, REFIID iid, LPVOID* ppv)
{
    CFUUIDRef interfaceID = CFUUIDCreateFromUUIDBytes(iid);
    auto* instance = static_cast<QuickLookGeneratorPluginType*>(thisInstance);
    if (CFEqual(interfaceID, kQLGeneratorCallbacksInterfaceID())) {
        instance->interfaceTable->GenerateThumbnailForURL = GenerateThumbnailForURL;
        instance->interfaceTable->CancelThumbnailGeneration = CancelThumbnailGeneration;
        instance->interfaceTable->GeneratePreviewForURL = GeneratePreviewForURL;
        instance->interfaceTable->CancelPreviewGeneration = CancelPreviewGeneration;
        instance->interfaceTable->AddRef(instance);
        *ppv = thisInstance;
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG QuickLookGeneratorPluginAddRef(void* thisInstance)
{
    auto* instance = static_cast<QuickLookGeneratorPluginType*>(thisInstance);
    instance->refCount += 1;
    return ULONG(instance->refCount);
}

ULONG QuickLookGeneratorPluginRelease(void* thisInstance)
{
    auto* instance = static_cast<QuickLookGeneratorPluginType*>(thisInstance);
    instance->refCount -= 1;
    if (instance->refCount == 0) {
        DeallocQuickLookGeneratorPluginType(instance);
        return 0;
    }
    return ULONG(instance->refCount);
}

extern "C" void* QuickLookGeneratorPluginFactory(void* /*allocator*/, CFUUIDRef const* typeID)
{
    try {
        if (!typeID || !CFEqual(*typeID, kQLGeneratorTypeID()))
            return nullptr;
        CFUUIDRef uuid = CFUUIDCreateFromString(PLUGIN_ID);
        return AllocQuickLookGeneratorPluginType(uuid);
    } catch (...) {
        return nullptr;
    }
}
