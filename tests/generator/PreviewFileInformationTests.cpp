// The page's file information: size text, name, kind, size, dates, version and update link.
#include "generator/FileInfoTestSupport.h"
#include "GeneratePreviewForURL.h"
#include "PreviewFileInformation.h"
#include "VistrelUtilities.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace vs;
using namespace fileinfo_test;
using namespace std::chrono;

namespace {

CalendarDate at(int year, unsigned month, unsigned day, int hour, int minute)
{
    return sys_days(std::chrono::year(year) / month / day) + hours(hour) + minutes(minute);
}

// Runs the vistrel command with the test's environment; its exit status.
int runVistrel(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), std::string(VISTREL_BUILD_DIR) + "/vistrel");
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}

TEST(FileSizeText, SwitchesUnitAtNineTenthsWithSinglePrecisionSums)
{
    struct {
        std::uint64_t bytes;
        char const* expected;
    } const cases[] = {
        { 0, "0 KB" },
        { 1023, "0 KB" },
        { 1024, "1 KB" },
        { 1500, "1 KB" },
        { 943717, "921 KB" },
        { 943718, "0.9 MB" },
        { 1048575, "1.0 MB" },
        { 1048576, "1.0 MB" },
        { 1310720, "1.2 MB" }, // exactly 1.25: "%.1f" rounds the tie to even
        { 5000000, "4.8 MB" },
        { 966367640, "921.6 MB" },
        { 966367641, "0.9 GB" },
        { 1073741824, "1.0 GB" },
        { 5ull << 40, "5120.0 GB" },
        // 2^24 GB plus half a GB: the half is lost in a single-precision sum.
        { (1ull << 54) + (1ull << 29), "16777216.0 GB" },
        { UINT64_MAX, "17179869184.0 GB" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(_numberOfBytesToFileSizeString(c.bytes), c.expected);
    }
}

TEST(FileInformationMarkers, NameKindAndSizeOfADocumentWithAnAmpersand)
{
    TemporaryFolder folder;
    std::string const path = folder / "Poster & Flyer.ai";
    writeFile(path, std::string(1500, 'x'));
    std::string page = "<title><vs_fileName/></title><h1><VS_FILENAME/></h1><p><vs_fileType/>|<vs_fileSize/></p>";
    fillFileNameKindAndSizeMarkers(page, path);
    EXPECT_EQ(page,
        "<title>Poster &amp; Flyer.ai</title><h1>Poster &amp; Flyer.ai</h1><p>Adobe Illustrator document|1 KB</p>");
}

TEST(FileInformationMarkers, MissingFileLeavesKindAndSizeEmpty)
{
    TemporaryFolder folder;
    std::string page = "<vs_fileName/>|<vs_fileType/>|<vs_fileSize/>";
    fillFileNameKindAndSizeMarkers(page, folder / "gone <b>.eps");
    EXPECT_EQ(page, "gone &lt;b&gt;.eps||");
}

TEST(FileInformationMarkers, DatesAreRelativeAndAMissingCreationDateIsLeftOut)
{
    auto const utc = CalendarTimeZone::withSecondsFromGMT(0);
    CalendarDate const now = at(2008, 3, 5, 16, 0);
    std::string const markers = "[<vs_fileCreated/>][<vs_fileModified/>][<vs_fileModified/>]";

    FileAttributes attributes;
    attributes.creationDate = at(2008, 3, 3, 16, 5);
    attributes.modificationDate = at(2008, 3, 5, 9, 5);
    std::string page = markers;
    fillDateMarkers(page, attributes, now, utc);
    EXPECT_EQ(page, "[Created: Mar 03, 2008, 04:05 PM][Modified: Today, 09:05 AM][Modified: Today, 09:05 AM]");

    attributes.creationDate.reset();
    page = markers;
    fillDateMarkers(page, attributes, now, utc);
    EXPECT_EQ(page, "[][Modified: Today, 09:05 AM][Modified: Today, 09:05 AM]");

    page = markers;
    fillDateMarkers(page, std::nullopt, now, utc);
    EXPECT_EQ(page, "[][][]");
}

TEST(FileInformationMarkers, VersionAndEveryUpdateLinkAreReplacedOnlyWhenKnown)
{
    std::string const placeholder = VSUpdateLinkPlaceholder;
    std::string const page
        = "v<vs_versionString/> <a href=\"" + placeholder + "\">a</a> <a href=\"" + placeholder + "\">b</a>";
    std::string const address
        = "https://update.vistrel.org/cgi-bin/software/softwareupdate.cgi?su_ver=1.0&app=Vistrel%20Pro";
    Dictionary const info { { "CFBundleVersion", Value("1.2.3") } };
    Dictionary const withoutVersion { { "CFBundleName", Value("Vistrel Pro") } };

    std::string filled = page;
    fillVersionAndUpdateMarkers(filled, &info, address);
    EXPECT_EQ(filled, "v1.2.3 <a href=\"" + address + "\">a</a> <a href=\"" + address + "\">b</a>");

    for (Dictionary const* dictionary : { &withoutVersion, static_cast<Dictionary const*>(nullptr) }) {
        filled = page;
        fillVersionAndUpdateMarkers(filled, dictionary, "");
        EXPECT_EQ(filled, page);
    }
}

// The Open link's address: percent-encoded so that it is one URL and safe inside the quoted attribute.
TEST(FileInformationMarkers, FileURLOfTheDocumentForTheOpenLink)
{
    struct {
        char const* path;
        char const* url;
    } const cases[] = {
        { "/home/me/Poster & Flyer.ai", "file:///home/me/Poster%20%26%20Flyer.ai" },
        { "/tmp/\"q\"<b>'x'.eps", "file:///tmp/%22q%22%3Cb%3E%27x%27.eps" },
        { "/tmp/caf\xC3\xA9_v1~2-3.indd", "file:///tmp/caf%C3%A9_v1~2-3.indd" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        std::string page = "<a href=\"<vs_fileURL/>\">Open</a>";
        fillFileURLMarker(page, c.path);
        EXPECT_EQ(page, std::string("<a href=\"") + c.url + "\">Open</a>");
    }
    // A path relative to the working folder becomes absolute.
    std::string relative = fileURLForPath("some.ai");
    EXPECT_EQ(relative.rfind("file:///", 0), 0u) << relative;
    EXPECT_EQ(relative.substr(relative.size() - 8), "/some.ai");
}

TEST(FileInformationMarkers, TemplateWritesTheUpdateLinkPlaceholderTheCodeReplaces)
{
    std::string const page = readFile(std::string(VISTREL_SOURCE_DIR) + "/generator/Resources/MainPreview.html");
    EXPECT_NE(page.find(std::string("href=\"") + VSUpdateLinkPlaceholder + "\""), std::string::npos);
}

// A whole preview in a process of its own, so the installed plug-in's cached information is fresh.
TEST(FileInformationPreview, InstalledUserCopyGivesVersionAndUpdateLink)
{
    TemporaryFolder folder;
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", folder / "data");
    makeFakeBundle(folder / "data/QuickLook/Vistrel Pro.qlgenerator",
        { { "CFBundleName", "Vistrel Pro" }, { "CFBundleVersion", "9.8.7" }, { "CFBundleShortVersionString", "9.8" },
            { "ZRReleaseVersion", "9.8" }, { "ZRReleaseStage", "beta & test" } });
    std::string const document = folder / "Poster & Flyer.ai";
    writeFile(document, std::string(1500, 'x'));

    ASSERT_EQ(runVistrel({ "preview", "-o", folder / "out", document }), 0);
    std::string const page = readFile(folder / "out/Poster & Flyer.ai.qlpreview/Preview.html");
    ASSERT_FALSE(page.empty());
    EXPECT_NE(page.find("<h1>Poster &amp; Flyer.ai</h1>"), std::string::npos);
    EXPECT_NE(page.find("<span>Adobe Illustrator document</span><span>1 KB</span>"), std::string::npos);
    EXPECT_NE(page.find("Modified: Today, "), std::string::npos);
    auto attributes = fileAttributesAtPath(document, true);
    ASSERT_TRUE(attributes);
    EXPECT_EQ(page.find("Created: Today, ") != std::string::npos, attributes->creationDate.has_value());
    EXPECT_NE(page.find("Vistrel Pro 9.8.7 "), std::string::npos);
    EXPECT_NE(page.find("href=\"https://update.vistrel.org/cgi-bin/software/softwareupdate.cgi?su_ver=1.0"
                        "&app=Vistrel%20Pro&ver=9.8&rel=9.8&stage=beta%20&%20test&plat=MacOSX&os_ver=&end=little"
                        "&lang=en&form=HTTP&ref=quicklook\""),
        std::string::npos);
    EXPECT_EQ(page.find(VSUpdateLinkPlaceholder), std::string::npos);
}

TEST(FileInformationPreview, WithoutAnInstalledCopyTheVersionMarkerStays)
{
    TemporaryFolder folder;
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", folder / "data");
    if (VSPluginInstalledForDomain(NSLocalDomainMask))
        GTEST_SKIP() << "a copy is installed in " << VSPluginPathForDomain(NSLocalDomainMask);
    std::string const document = folder / "plain.eps";
    writeFile(document, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n");

    ASSERT_EQ(runVistrel({ "preview", "-o", folder / "out", document }), 0);
    std::string const page = readFile(folder / "out/plain.eps.qlpreview/Preview.html");
    ASSERT_FALSE(page.empty());
    EXPECT_NE(page.find("Vistrel Pro <vs_versionString/> "), std::string::npos);
    EXPECT_NE(
        page.find("href=\"https://update.vistrel.org/cgi-bin/software/softwareupdate.cgi?su_ver=1.0&app=&ver=&rel="
                  "&stage=&plat=MacOSX&os_ver=&end=little&lang=en&form=HTTP&ref=quicklook\""),
        std::string::npos);
}
