// The plug-in's factory, instances, reference counts and interface table.
#include "main.h"

#include <gtest/gtest.h>

using namespace vs;

namespace {

CFUUIDRef factoryUUID() { return CFUUIDCreateFromString(PLUGIN_ID); }

}

TEST(PlugIn, FactoryRefusesForeignTypesAndAnnouncesNothing)
{
    int before = CFPlugInInstanceCountForFactory(*factoryUUID());
    for (CFUUIDRef type : { kQLGeneratorCallbacksInterfaceID(), IUnknownUUID(), CFUUIDCreateFromString("00000000-0000-0000-0000-000000000001") }) {
        SCOPED_TRACE(type->string());
        EXPECT_EQ(QuickLookGeneratorPluginFactory(nullptr, &type), nullptr);
    }
    EXPECT_EQ(QuickLookGeneratorPluginFactory(nullptr, nullptr), nullptr);
    EXPECT_EQ(CFPlugInInstanceCountForFactory(*factoryUUID()), before);
}

TEST(PlugIn, InstanceLivesFromFactoryThroughQueryToLastRelease)
{
    int before = CFPlugInInstanceCountForFactory(*factoryUUID());
    CFUUIDRef type = kQLGeneratorTypeID();
    auto* instance = static_cast<QuickLookGeneratorPluginType*>(QuickLookGeneratorPluginFactory(nullptr, &type));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->refCount, 1);
    EXPECT_EQ(CFPlugInInstanceCountForFactory(*factoryUUID()), before + 1);
    EXPECT_EQ(instance->factoryID->string(), PLUGIN_ID);
    EXPECT_EQ(instance->interfaceTable->GeneratePreviewForURL, nullptr);

    void* result = nullptr;
    EXPECT_EQ(instance->interfaceTable->QueryInterface(instance, kQLGeneratorCallbacksInterfaceID()->uuidBytes(), &result), S_OK);
    EXPECT_EQ(result, instance);
    EXPECT_EQ(instance->refCount, 2);
    EXPECT_NE(instance->interfaceTable->GenerateThumbnailForURL, nullptr);
    EXPECT_NE(instance->interfaceTable->CancelThumbnailGeneration, nullptr);
    EXPECT_NE(instance->interfaceTable->GeneratePreviewForURL, nullptr);
    EXPECT_NE(instance->interfaceTable->CancelPreviewGeneration, nullptr);
    // The instance's table is its own: the template keeps its null callback slots.
    EXPECT_EQ(myInterfaceFtbl.GenerateThumbnailForURL, nullptr);
    EXPECT_EQ(myInterfaceFtbl.CancelThumbnailGeneration, nullptr);
    EXPECT_EQ(myInterfaceFtbl.GeneratePreviewForURL, nullptr);
    EXPECT_EQ(myInterfaceFtbl.CancelPreviewGeneration, nullptr);

    auto* table = instance->interfaceTable;
    EXPECT_EQ(table->Release(instance), 1u);
    EXPECT_EQ(CFPlugInInstanceCountForFactory(*factoryUUID()), before + 1);
    EXPECT_EQ(table->Release(instance), 0u);
    EXPECT_EQ(CFPlugInInstanceCountForFactory(*factoryUUID()), before);
}

TEST(PlugIn, QueryForAnyOtherInterfaceIsRefused)
{
    CFUUIDRef type = kQLGeneratorTypeID();
    auto* instance = static_cast<QuickLookGeneratorPluginType*>(QuickLookGeneratorPluginFactory(nullptr, &type));
    ASSERT_NE(instance, nullptr);
    for (CFUUIDRef interfaceID : { IUnknownUUID(), kQLGeneratorTypeID() }) {
        SCOPED_TRACE(interfaceID->string());
        void* result = instance;
        EXPECT_EQ(instance->interfaceTable->QueryInterface(instance, interfaceID->uuidBytes(), &result), HRESULT(0x80000004u));
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(instance->refCount, 1);
    }
    EXPECT_EQ(instance->interfaceTable->Release(instance), 0u);
}

TEST(PlugIn, UUIDsRoundTripBetweenTextAndBytes)
{
    auto uuid = UUID::fromString("5e2d9680-5022-40fa-b806-43349622e5b9");
    ASSERT_TRUE(uuid);
    EXPECT_EQ(*uuid, *kQLGeneratorTypeID());
    EXPECT_EQ(uuid->string(), "5E2D9680-5022-40FA-B806-43349622E5B9");
    EXPECT_EQ(UUID::fromBytes(uuid->uuidBytes()), *uuid);
    for (char const* bad : { "", "5E2D9680", "5E2D9680-5022-40FA-B806-43349622E5B9AA", "ZZ2D9680-5022-40FA-B806-43349622E5B9" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(UUID::fromString(bad));
    }
}
