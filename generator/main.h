// The plug-in's entry: the exported factory, the instance record and its interface table.
#pragma once

#include "platform/core/QuickLook.h"

#include <cstdint>

// The plug-in's own factory, named for the generator type in Info.plist.
#define PLUGIN_ID "4296C18D-24E6-46ED-915F-28F762571405"

struct QuickLookGeneratorPluginType {
    vs::QLGeneratorInterfaceStruct* interfaceTable;
    vs::CFUUIDRef factoryID;
    std::int32_t refCount;
};

// The template every instance's table is copied from; its callback slots stay null.
extern vs::QLGeneratorInterfaceStruct const myInterfaceFtbl;

extern "C" __attribute__((visibility("default"))) void* QuickLookGeneratorPluginFactory(void* allocator, vs::CFUUIDRef const* typeID);

QuickLookGeneratorPluginType* AllocQuickLookGeneratorPluginType(vs::CFUUIDRef const& inFactoryID);
void DeallocQuickLookGeneratorPluginType(QuickLookGeneratorPluginType* thisInstance);
vs::HRESULT QuickLookGeneratorQueryInterface(void* thisInstance, vs::REFIID iid, vs::LPVOID* ppv);
vs::ULONG QuickLookGeneratorPluginAddRef(void* thisInstance);
vs::ULONG QuickLookGeneratorPluginRelease(void* thisInstance);
