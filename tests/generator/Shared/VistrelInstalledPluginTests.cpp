// The installed copy of the plug-in, its cached information and the update address.
#include "generator/FileInfoTestSupport.h"
#include "VistrelInstalledPlugin.h"
#include "VistrelUtilities.h"

#include "platform/core/FileSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vs;
using namespace fileinfo_test;

TEST(InstalledPlugin, PathsLieInEachDomainsQuickLookFolder)
{
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(VSPluginPathForDomain(NSUserDomainMask), "/data/home/QuickLook/Vistrel Pro.qlgenerator");
    environment.set("XDG_DATA_HOME", std::nullopt);
    environment.set("HOME", "/home/someone");
    EXPECT_EQ(VSPluginPathForDomain(NSUserDomainMask), "/home/someone/.local/share/QuickLook/Vistrel Pro.qlgenerator");
    EXPECT_EQ(VSPluginPathForDomain(NSLocalDomainMask), "/usr/local/share/QuickLook/Vistrel Pro.qlgenerator");
}

TEST(InstalledPlugin, UserCopyComesBeforeTheLocalOneWhichIsNamedEvenWhenAbsent)
{
    TemporaryFolder folder;
    std::string const user = folder / "user/QuickLook/Vistrel Pro.qlgenerator";
    std::string const local = folder / "local/QuickLook/Vistrel Pro.qlgenerator";
    std::string const missing = folder / "nowhere/Vistrel Pro.qlgenerator";
    std::string const plainFile = folder / "file/Vistrel Pro.qlgenerator";
    makeFakeBundle(user, { { "CFBundleVersion", "2.0" } });
    makeFakeBundle(local, { { "CFBundleVersion", "1.0" } });
    writeFile(plainFile, "not a bundle");

    struct {
        char const* what;
        std::string userPath, localPath;
        std::optional<std::string> expected;
    } const cases[] = {
        { "installed in both", user, local, user },
        { "local only", missing, local, local },
        { "neither: the local path all the same", missing, missing, missing },
        { "a file where the user's bundle should be", plainFile, local, local },
        { "no local domain, user missing", missing, "", std::nullopt },
        { "no domains at all", "", "", std::nullopt },
        { "no local domain, user installed", user, "", user },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VSInstalledPluginPathAmong(c.userPath, c.localPath), c.expected);
    }
}

TEST(InstalledPlugin, PublicLookupFollowsTheUsersDataFolder)
{
    TemporaryFolder folder;
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", folder.path());
    std::string const userCopy = folder / "QuickLook/Vistrel Pro.qlgenerator";

    EXPECT_FALSE(VSPluginInstalledForDomain(NSUserDomainMask));
    EXPECT_EQ(VSInstalledPluginPath(), VSPluginPathForDomain(NSLocalDomainMask));
    EXPECT_EQ(VSPluginInstalled(), VSPluginInstalledForDomain(NSLocalDomainMask));

    makeFakeBundle(userCopy, { { "CFBundleVersion", "2.0" } });
    EXPECT_TRUE(VSPluginInstalledForDomain(NSUserDomainMask));
    EXPECT_TRUE(VSPluginInstalled());
    EXPECT_EQ(VSInstalledPluginPath(), userCopy);
}

TEST(InstalledPlugin, CacheLooksAgainUntilALookupGivesADictionary)
{
    VSDictionaryCache cache;
    Dictionary const info { { "CFBundleVersion", Value("1.0") } };
    int lookups = 0;
    Dictionary const* answer = nullptr;
    auto lookup = [&]() {
        ++lookups;
        return answer;
    };
    EXPECT_EQ(cache.get(lookup), nullptr);
    EXPECT_EQ(cache.get(lookup), nullptr);
    EXPECT_EQ(lookups, 2);
    answer = &info;
    EXPECT_EQ(cache.get(lookup), &info);
    answer = nullptr;
    EXPECT_EQ(cache.get(lookup), &info);
    EXPECT_EQ(lookups, 3);
}

TEST(InstalledPlugin, CacheIsFilledOnceWhenManyRequestsAskAtOnce)
{
    VSDictionaryCache cache;
    Dictionary const info { { "CFBundleVersion", Value("1.0") } };
    std::atomic<int> lookups { 0 };
    std::atomic<bool> go { false };
    std::vector<Dictionary const*> results(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < results.size(); ++index) {
        threads.emplace_back([&, index] {
            while (!go)
                std::this_thread::yield();
            results[index] = cache.get([&]() {
                ++lookups;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return &info;
            });
        });
    }
    go = true;
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(lookups, 1);
    for (auto const* result : results)
        EXPECT_EQ(result, &info);
}

TEST(UpdateAddress, CarriesTheProductReleaseAndSystemWithBlanksAsPercent20)
{
    Dictionary const info {
        { "CFBundleName", Value("Vistrel Pro") },
        { "CFBundleShortVersionString", Value("1.2 beta") },
        { "ZRReleaseVersion", Value("1.2") },
        { "ZRReleaseStage", Value("R&D") },
        { "CFBundleVersion", Value("1.2.3") },
    };
    EXPECT_EQ(VSUpdateURLStringWithInfo(&info, 0x1058),
        "https://update.vistrel.org/cgi-bin/software/softwareupdate.cgi?su_ver=1.0&app=Vistrel%20Pro&ver=1.2%20beta"
        "&rel=1.2&stage=R&D&plat=MacOSX&os_ver=1058&end=little&lang=en");
}

TEST(UpdateAddress, MissingValuesAndSystemVersionLeaveTheirFieldsEmpty)
{
    Dictionary const partial { { "CFBundleName", Value("Vistrel Pro") }, { "ZRReleaseStage", Value(3) } };
    EXPECT_EQ(VSUpdateURLStringWithInfo(&partial, std::nullopt),
        "https://update.vistrel.org/cgi-bin/software/softwareupdate.cgi?su_ver=1.0&app=Vistrel%20Pro&ver=&rel="
        "&stage=&plat=MacOSX&os_ver=&end=little&lang=en");
    EXPECT_EQ(VSUpdateURLStringWithInfo(nullptr, std::nullopt),
        "https://update.vistrel.org/cgi-bin/software/softwareupdate.cgi?su_ver=1.0&app=&ver=&rel="
        "&stage=&plat=MacOSX&os_ver=&end=little&lang=en");
}

TEST(UpdateAddress, SystemVersionIsUpperCaseHexadecimal)
{
    struct {
        std::int32_t response;
        char const* expected;
    } const cases[]
        = { { 0x1052, "os_ver=1052&" }, { 0x10A0, "os_ver=10A0&" }, { 0, "os_ver=0&" }, { -1, "os_ver=FFFFFFFF&" } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_NE(VSUpdateURLStringWithInfo(nullptr, c.response).find(c.expected), std::string::npos);
    }
}

TEST(UpdateAddress, VariantsAppendTheirTailsAndLinuxHasNoSystemVersion)
{
    EXPECT_EQ(VSUpdateHost(), "update.vistrel.org");
    std::string const address = VSUpdateURLString();
    EXPECT_EQ(address.rfind("https://update.vistrel.org/cgi-bin/software/softwareupdate.cgi?su_ver=1.0&app=", 0), 0u);
    EXPECT_NE(address.find("&plat=MacOSX&os_ver=&end=little&lang=en"), std::string::npos);
    EXPECT_EQ(VSUpdateURLStringForHTTP(), address + "&form=HTTP&ref=quicklook");
    EXPECT_EQ(VSUpdateURLStringForXML(), address + "&form=XML");
}
