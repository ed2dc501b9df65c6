// Settings laid over their defaults, size thresholds, and document type classification.
#include "VistrelUtilities.h"

#include "platform/core/PropertyList.h"
#include "support/OversizedSettings.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vs;

namespace {

void writePreferences(test::TemporaryHome const& home, Dictionary const& entries, PropertyListFormat format)
{
    test::writeFile(home.preferencesFile(), *propertyListBytes(Value(entries), format));
}

}

TEST(Settings, PreferencesFileLivesInTheUsersLibraryPreferences)
{
    test::TemporaryHome home;
    EXPECT_EQ(VSPreferencesPath(), home.preferencesFile().string());
}

TEST(Settings, WithoutAHomeThereIsNoPreferencesFileToRead)
{
    test::TemporaryHome home;
    // A preferences file in the current folder must not be mistaken for the user's.
    Dictionary file;
    file[showFontsInPreview] = Value(false);
    writePreferences(home, file, PropertyListFormat::Xml);
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(home.dataHome());
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(VSPreferencesPath(), "");
    EXPECT_EQ(VSUserDefaults(), VSDefaults());
    std::filesystem::current_path(previous);
}

TEST(Settings, WithoutAFileTheResultIsExactlyTheTwelveDefaults)
{
    test::TemporaryHome home;
    Dictionary settings = VSUserDefaults();
    EXPECT_EQ(settings.size(), 12u);
    for (char const* key : { warnAboutDoubleClicksInPreview, showFontsInPreview, showImageLinksInPreview,
             showColorSwatchesInPreview, showWYSIWYGFontsInPreview }) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(find(settings, key));
        EXPECT_TRUE(find(settings, key)->isBool());
        EXPECT_TRUE(find(settings, key)->boolValue());
    }
    EXPECT_EQ(find(settings, updateFrequency)->intValue(), 1);
    EXPECT_EQ(find(settings, illustratorColorSwatchModeInPreview)->intValue(), 1);
    EXPECT_EQ(find(settings, imageBackgroundColorTag)->intValue(), 1);
    EXPECT_EQ(find(settings, lastUpdateCheck)->doubleValue(), 0.0);
    EXPECT_EQ(*find(settings, imageBackgroundColorName)->string(), "White");
    EXPECT_EQ(find(settings, preferEmbeddedPreviewForThumbnailFileSizeThreshold)->floatValue(), 10.0f);
    EXPECT_EQ(find(settings, preferEmbeddedPreviewForPreviewFileSizeThreshold)->floatValue(), 25.0f);
    EXPECT_EQ(settings, VSDefaults());
}

TEST(Settings, VersionOnePrunesUnknownKeysOtherVersionsKeepThem)
{
    struct Case {
        char const* name;
        std::optional<Value> version;
        bool keepsUnknown;
    } const cases[] = {
        { "version 1.0", Value("1.0"), false },
        { "no version", std::nullopt, true },
        { "version 2.0", Value("2.0"), true },
        { "version as a number", Value(1.0), true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto format : { PropertyListFormat::Xml, PropertyListFormat::Binary }) {
            test::TemporaryHome home;
            Dictionary file;
            file[showFontsInPreview] = Value(false);
            file["Some Other Key"] = Value("kept?");
            if (c.version)
                file[preferencesVersion] = *c.version;
            writePreferences(home, file, format);

            Dictionary settings = VSUserDefaults();
            EXPECT_FALSE(find(settings, showFontsInPreview)->boolValue());
            EXPECT_TRUE(find(settings, showImageLinksInPreview)->boolValue());
            EXPECT_EQ(settings.count("Some Other Key"), c.keepsUnknown ? 1u : 0u);
            EXPECT_EQ(settings.count(preferencesVersion), c.version && c.keepsUnknown ? 1u : 0u);
            EXPECT_EQ(settings.size(), 12u + (c.keepsUnknown ? 1u + (c.version ? 1u : 0u) : 0u));
        }
    }
}

TEST(Settings, UnreadableOrWrongFilesGiveTheDefaults)
{
    struct Case {
        char const* name;
        std::string bytes;
    } const cases[] = {
        { "empty", "" },
        { "garbage", std::string("\x00\x01garbage\xff", 11) },
        { "cut-off XML", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Show Fonts In Preview</key>" },
        { "array root", *propertyListBytes(Value(Array { Value(false) }), PropertyListFormat::Xml) },
        { "string root", *propertyListBytes(Value("Show Fonts In Preview"), PropertyListFormat::Binary) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryHome home;
        test::writeFile(home.preferencesFile(), c.bytes);
        EXPECT_EQ(VSUserDefaults(), VSDefaults());
    }
}

TEST(Settings, FilesBeyondASettingsFilesBoundsGiveTheDefaults)
{
    for (auto const& oversized : test::oversizedSettingsFiles()) {
        SCOPED_TRACE(oversized.name);
        test::TemporaryHome home;
        test::writeFile(home.preferencesFile(), oversized.bytes);
        EXPECT_EQ(VSUserDefaults(), VSDefaults());
    }
}

TEST(Settings, AFIFOInPlaceOfTheFileGivesTheDefaultsWithoutWaiting)
{
    test::TemporaryHome home;
    std::filesystem::create_directories(home.preferencesFile().parent_path());
    ASSERT_EQ(::mkfifo(home.preferencesFile().c_str(), 0600), 0);
    // Opening it for reading would wait for a writer that never comes.
    EXPECT_EQ(VSUserDefaults(), VSDefaults());
}

TEST(Settings, FileValuesPassThroughAsStoredAndReadersConvert)
{
    test::TemporaryHome home;
    Dictionary file;
    file[showFontsInPreview] = Value("NO");
    file[showImageLinksInPreview] = Value("yes please");
    file[illustratorColorSwatchModeInPreview] = Value("2 (colour)");
    file[imageBackgroundColorName] = Value("Mauve");
    writePreferences(home, file, PropertyListFormat::Xml);
    Dictionary settings = VSUserDefaults();
    EXPECT_TRUE(find(settings, showFontsInPreview)->isString());
    EXPECT_FALSE(find(settings, showFontsInPreview)->boolValue());
    EXPECT_TRUE(find(settings, showImageLinksInPreview)->boolValue());
    EXPECT_EQ(find(settings, illustratorColorSwatchModeInPreview)->intValue(), 2);
    EXPECT_EQ(*find(settings, imageBackgroundColorName)->string(), "Mauve");
}

TEST(Settings, ThresholdMegabytesBecomeWholeKilobytesOfBytes)
{
    struct Case {
        float megabytes;
        std::uint64_t bytes;
    } const cases[] = {
        { 25.0f, 26214400 }, { 0.5f, 524288 }, { 1.0f, 1048576 }, { 1.5f, 1572864 }, { 0.0f, 0 },
        { 0.0009f, 0 }, { 0.001f, 1024 }, { 10.0f, 10485760 }, { -3.0f, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.megabytes);
        EXPECT_EQ(VSFileSizeThresholdFromMegabytes(c.megabytes), c.bytes);
    }
    EXPECT_EQ(VSFileSizeThresholdFromMegabytes(std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(VSFileSizeThresholdFromMegabytes(std::numeric_limits<float>::infinity()), UINT64_MAX);
}

TEST(DocumentTypes, EachIdentifierBelongsToExactlyOneFamily)
{
    using Predicate = bool (*)(CFStringRef);
    Predicate const predicates[] = { VSutiIsIllustrator, VSutiIsInDesign, VSutiIsInDesignINX, VSutiIsEPS, VSutiIsFreehand };
    struct Case {
        char const* identifier;
        int family; // index into predicates, -1 for none
    } const cases[] = {
        { "com.adobe.illustrator.ai-image", 0 },
        { "com.adobe.indesign.indd-document", 1 },
        { "dyn.ah62d4rv4gk8yw5wequ", 1 },
        { "dyn.ah62d4rv4ge80w5xequ", 1 },
        { "dyn.ah62d4rv4ge8xa", 1 },
        { "com.adobe.indesign.inx-interchange", 2 },
        { "com.adobe.encapsulated-postscript", 3 },
        { "com.macromedia.freehand.fh11-image", 4 },
        { "COM.ADOBE.ILLUSTRATOR.AI-IMAGE", -1 },
        { "com.adobe.illustrator.ai-image ", -1 },
        { "com.adobe.pdf", -1 },
        { "public.data", -1 },
        { "", -1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.identifier);
        std::string identifier = c.identifier;
        for (int index = 0; index < 5; ++index)
            EXPECT_EQ(predicates[index](&identifier), index == c.family) << "predicate " << index;
        EXPECT_TRUE(VSShouldProcessUTI(&identifier));
    }
    for (auto predicate : predicates)
        EXPECT_FALSE(predicate(nullptr));
    EXPECT_TRUE(VSShouldProcessUTI(nullptr));
}
