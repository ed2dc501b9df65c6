// vistrel settings: values checked before anything is written, writes that keep everything else in the
// file, files that are never overwritten, and the effect seen by the preview.
#include "VistrelUtilities.h"

#include "platform/core/Json.h"
#include "platform/core/PropertyList.h"
#include "support/OversizedSettings.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace vs;

namespace {

// Holds the exit status of one settings run and everything it printed, standard error included.
struct RunResult {
    int status;
    std::string output;
};

// The environment prefix, such as "timeout 10" or "env -u HOME", comes before the program so that
// it wraps the run. Only the program path is quoted; the arguments reach the shell as written, so
// names with spaces arrive quoted inside the string ("'Update Frequency' 7"). Output and errors
// share one file in the home folder, overwritten on each call. The status is -1 when the shell did
// not exit normally.
RunResult settings(std::string const& arguments, test::TemporaryHome const& home, std::string const& environment = "")
{
    auto outputFile = home.path() / "settings-output.txt";
    std::string command = environment + " '" + std::string(VISTREL_BUILD_DIR) + "/vistrel' settings " + arguments + " > '"
        + outputFile.string() + "' 2>&1";
    int raw = std::system(command.c_str());
    return { WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::readFile(outputFile) };
}

// Reads the preferences file as a property list. A missing file, or one whose root is not a
// dictionary, gives an empty dictionary.
Dictionary fileEntries(test::TemporaryHome const& home)
{
    auto value = propertyListFromFile(home.preferencesFile().string());
    return value && value->dictionary() ? *value->dictionary() : Dictionary {};
}

// Counts newline characters, so a single message ending in a newline counts as one line.
std::size_t lineCount(std::string const& text)
{
    return std::size_t(std::count(text.begin(), text.end(), '\n'));
}

// A hand-written file: our keys, keys of other programs in every type, and the version entry.
std::string const handWrittenFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Preferences Version</key>
	<string>1.0</string>
	<key>Zeta Foreign Date</key>
	<date>2020-01-02T03:04:05Z</date>
	<key>Show Fonts In Preview</key>
	<false/>
	<key>Alpha Foreign Big</key>
	<integer>18446744073709551615</integer>
	<key>Foreign Negative</key>
	<integer>-5</integer>
	<key>Foreign Nested</key>
	<dict>
		<key>list</key>
		<array>
			<string>caf&#233; &amp; more</string>
			<real>2.5</real>
		</array>
	</dict>
	<key>Foreign Data</key>
	<data>AAEC</data>
</dict>
</plist>
)";

}

TEST(SettingsCommand, ValuesAreStoredInTheTypeTheReadersTake)
{
    // Each case gives the command, the key it must write, a value of the type the file must hold,
    // and what querying that setting prints back.
    struct Case {
        char const* arguments;
        char const* key;
        Value stored;
        char const* shown;
    } const cases[] = {
        { "show-fonts no", showFontsInPreview, Value(false), "false" },
        { "show-links FALSE", showImageLinksInPreview, Value(false), "false" },
        { "show-swatches 0", showColorSwatchesInPreview, Value(false), "false" },
        { "wysiwyg-fonts yes", showWYSIWYGFontsInPreview, Value(true), "true" },
        { "double-click-warning True", warnAboutDoubleClicksInPreview, Value(true), "true" },
        // The swatch mode in the words of the page's Plates/Colors buttons, stored as the number the page reads.
        { "swatch-mode colors", illustratorColorSwatchModeInPreview, Value(2), "colors" },
        { "swatch-mode Plates", illustratorColorSwatchModeInPreview, Value(1), "plates" },
        { "swatch-mode color", illustratorColorSwatchModeInPreview, Value(2), "colors" },
        { "swatch-mode plate", illustratorColorSwatchModeInPreview, Value(1), "plates" },
        { "swatch-mode 2", illustratorColorSwatchModeInPreview, Value(2), "colors" },
        { "swatch-mode -3", illustratorColorSwatchModeInPreview, Value(-3), "plates" },
        { "background black", imageBackgroundColorName, Value("Black"), "Black" },
        { "BACKGROUND None", imageBackgroundColorName, Value("None"), "None" },
        { "'Image Background Color Name' Gray", imageBackgroundColorName, Value("Gray"), "Gray" },
        { "thumbnail-threshold 2.5", preferEmbeddedPreviewForThumbnailFileSizeThreshold, Value(2.5f), "2.5" },
        { "preview-threshold 0", preferEmbeddedPreviewForPreviewFileSizeThreshold, Value(0.0f), "0" },
        { "'Update Frequency' 7", updateFrequency, Value(7), "7" },
        { "'last update check' 1234.5", lastUpdateCheck, Value(1234.5), "1234.5" },
    };
    // The cases show the accepted forms. Yes/no words work in any case, as does 0. swatch-mode
    // takes names, singular forms or a number stored as given, so -3 is stored as -3 yet listed as
    // plates. Background names are stored capitalised. A setting can be named by its short name in
    // any case or by its full key.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Each case gets a fresh home, so no value written by an earlier case is seen.
        test::TemporaryHome home;
        auto result = settings(c.arguments, home);
        EXPECT_EQ(result.status, 0) << result.output;
        // A successful write prints nothing.
        EXPECT_EQ(result.output, "");
        Dictionary entries = fileEntries(home);
        ASSERT_TRUE(find(entries, c.key));
        // Booleans stay booleans, integers integers, megabytes reals: a value of another type would
        // still be read, but not as the settings list shows it.
        Value const& stored = *find(entries, c.key);
        // The type is compared flag by flag: boolean, string, and for numbers whether the kind is
        // integer. So 2 stored as a real, or 2.5 stored as an integer, would fail even where
        // doubleValue agrees.
        EXPECT_EQ(stored.isBool(), c.stored.isBool());
        EXPECT_EQ(stored.isString(), c.stored.isString());
        if (c.stored.number()) {
            ASSERT_TRUE(stored.number());
            EXPECT_EQ(stored.number()->kind == NumberKind::Integer, c.stored.number()->kind == NumberKind::Integer);
        }
        // The numbers are compared exactly. 2.5, 0 and 1234.5 are exact in binary, so float
        // storage loses nothing.
        EXPECT_EQ(stored.doubleValue(), c.stored.doubleValue());
        if (c.stored.string()) {
            ASSERT_TRUE(stored.string());
            EXPECT_EQ(*stored.string(), *c.stored.string());
        }
        // And every reader sees it.
        EXPECT_EQ(*find(VSUserDefaults(), c.key), stored);
        // The setting's name is everything before the last space; "'Update Frequency' 7" gives
        // "'Update Frequency'". Run alone, that name prints the value in the listing's words,
        // followed by a newline.
        std::string name = std::string(c.arguments).substr(0, std::string(c.arguments).rfind(' '));
        EXPECT_EQ(settings(name, home).output, std::string(c.shown) + "\n");
    }
}

TEST(SettingsCommand, BadValuesAndNamesExitWithTwoOnOneLineAndTouchNothing)
{
    // Each case gives a command that must fail and a phrase its output must contain.
    struct Case {
        char const* arguments;
        char const* says;
    } const cases[] = {
        { "show-fonts maybe", "show-fonts takes yes or no" },
        { "show-fonts ''", "show-fonts takes yes or no" },
        { "swatch-mode 1.5", "swatch-mode takes plates or colors" },
        { "swatch-mode 99999999999", "swatch-mode takes plates or colors" },
        { "swatch-mode swatches", "swatch-mode takes plates or colors" },
        { "thumbnail-threshold -1", "thumbnail-threshold takes megabytes" },
        { "thumbnail-threshold 10MB", "thumbnail-threshold takes megabytes" },
        { "preview-threshold 1e39", "preview-threshold takes megabytes" },
        { "preview-threshold nan", "preview-threshold takes megabytes" },
        { "preview-threshold inf", "preview-threshold takes megabytes" },
        { "background Purple", "background takes Black, Gray, White or None, not 'Purple'" },
        { "'Update Frequency' often", "Update Frequency takes a whole number" },
        { "colour Black", "no setting named 'colour'" },
        { "show-fonts yes extra", "too many arguments" },
        { "--reset show-fonts no", "too many arguments" },
        { "--frobnicate", "unknown option --frobnicate" },
    };
    // Every case runs twice, once with no preferences file and once with the hand-written one
    // present, and the failed command must leave either state as it was.
    for (bool withFile : { false, true }) {
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.arguments) + (withFile ? " (with a file)" : " (without a file)"));
            test::TemporaryHome home;
            if (withFile)
                test::writeFile(home.preferencesFile(), handWrittenFile);
            // The rejected values include a whole number as large as 99999999999, a threshold of
            // 1e39, nan, inf, a negative size and a size with a unit suffix.
            auto result = settings(c.arguments, home);
            // Every bad value, unknown name, extra argument or unknown option exits with 2.
            EXPECT_EQ(result.status, 2);
            EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
            // Usage mistakes also print the usage; a bad value or name is one line.
            if (std::string(c.says).find("too many") == std::string::npos && std::string(c.says).find("unknown") == std::string::npos) {
                EXPECT_EQ(lineCount(result.output), 1u) << result.output;
            }
            // With a file present, its bytes must be unchanged. Without one, not even the
            // preferences folder may be created.
            if (withFile)
                EXPECT_EQ(test::readFile(home.preferencesFile()), handWrittenFile);
            else
                EXPECT_FALSE(std::filesystem::exists(home.preferencesFile().parent_path()));
        }
    }
}

TEST(SettingsCommand, AWriteKeepsEveryOtherEntryItsTypeAndPlaceAndTheVersionsEffect)
{
    test::TemporaryHome home;
    test::writeFile(home.preferencesFile(), handWrittenFile);
    // Two writes in a row: the first adds a key the file lacks, and the second changes a key it
    // already has.
    ASSERT_EQ(settings("background Black", home).status, 0);
    ASSERT_EQ(settings("show-fonts yes", home).status, 0);
    std::string text = test::readFile(home.preferencesFile());
    // Foreign values exactly as written, in their places, dates and 64-bit integers included.
    for (char const* kept : { "<key>Zeta Foreign Date</key>\n\t<date>2020-01-02T03:04:05Z</date>",
             "<key>Alpha Foreign Big</key>\n\t<integer>18446744073709551615</integer>",
             "<key>Foreign Negative</key>\n\t<integer>-5</integer>", "<key>Show Fonts In Preview</key>\n\t<true/>",
             "<key>Preferences Version</key>\n\t<string>1.0</string>" }) {
        SCOPED_TRACE(kept);
        EXPECT_NE(text.find(kept), std::string::npos) << text;
    }
    // Existing keys keep their order, and the new background key lands after the last hand-written
    // entry, Foreign Data.
    EXPECT_LT(text.find("Preferences Version"), text.find("Zeta Foreign Date"));
    EXPECT_LT(text.find("Zeta Foreign Date"), text.find("Show Fonts In Preview"));
    EXPECT_LT(text.find("Show Fonts In Preview"), text.find("Alpha Foreign Big"));
    EXPECT_LT(text.find("Foreign Data"), text.find("Image Background Color Name"));
    Dictionary entries = fileEntries(home);
    EXPECT_EQ(entries.size(), 8u); // seven written by hand, and the background
    Dictionary nested;
    // The nested dictionary and its array survive, with the character reference and the ampersand
    // decoded and the real kept as 2.5.
    nested["list"] = Value(Array { Value("café & more"), Value(2.5) });
    EXPECT_EQ(*find(entries, "Foreign Nested"), Value(nested));
    // The data entry reads back as the same three bytes.
    EXPECT_EQ(*find(entries, "Foreign Data"), Value(Data { 0, 1, 2 }));
    EXPECT_EQ(*find(entries, imageBackgroundColorName), Value("Black"));

    // Version 1.0 still hides the foreign keys from the readers.
    Dictionary current = VSUserDefaults();
    // Twelve entries, the same number of settings the listing shows. The foreign keys are not
    // among them.
    EXPECT_EQ(current.size(), 12u);
    EXPECT_EQ(*find(current, imageBackgroundColorName), Value("Black"));

    // Reset removes ours only: the foreign entries and the version stay.
    ASSERT_EQ(settings("--reset show-fonts", home).status, 0);
    EXPECT_FALSE(find(fileEntries(home), showFontsInPreview));
    EXPECT_TRUE(find(fileEntries(home), imageBackgroundColorName));
    // A bare --reset removes all of ours. Of the eight entries, show-fonts went before and
    // background goes now, which leaves six, the version among them.
    ASSERT_EQ(settings("--reset", home).status, 0);
    entries = fileEntries(home);
    EXPECT_EQ(entries.size(), 6u);
    EXPECT_TRUE(find(entries, preferencesVersion));
    EXPECT_FALSE(find(entries, imageBackgroundColorName));
    // The date is still stored as a date, byte for byte.
    EXPECT_NE(test::readFile(home.preferencesFile()).find("<date>2020-01-02T03:04:05Z</date>"), std::string::npos);
}

TEST(SettingsCommand, ABinaryFileStaysBinaryAndTheWriteLeavesNoTemporaryFile)
{
    test::TemporaryHome home;
    Dictionary file;
    file["Foreign"] = Value("kept");
    file[preferEmbeddedPreviewForPreviewFileSizeThreshold] = Value(3.0);
    // The file is written as a binary property list holding one foreign string and the preview
    // threshold as a double.
    test::writeFile(home.preferencesFile(), *propertyListBytes(Value(file), PropertyListFormat::Binary));
    ::chmod(home.preferencesFile().c_str(), 0640);
    // "color" is the singular form, stored as 2.
    ASSERT_EQ(settings("swatch-mode color", home).status, 0);
    std::string bytes = test::readFile(home.preferencesFile());
    // A binary property list starts with "bplist00", so the rewrite kept the binary form.
    EXPECT_EQ(bytes.compare(0, 8, "bplist00"), 0);
    Dictionary entries = fileEntries(home);
    EXPECT_EQ(*find(entries, "Foreign"), Value("kept"));
    EXPECT_EQ(find(entries, preferEmbeddedPreviewForPreviewFileSizeThreshold)->doubleValue(), 3.0);
    EXPECT_EQ(find(entries, illustratorColorSwatchModeInPreview)->intValue(), 2);
    struct stat status {};
    ASSERT_EQ(::stat(home.preferencesFile().c_str(), &status), 0);
    // Only the permission bits (07777) are compared, and they must still read 0640.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // The folder must hold just the one file, so the write left no temporary file beside it.
    std::size_t files = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator(home.preferencesFile().parent_path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

TEST(SettingsCommand, AFileThatIsNoDictionaryPropertyListIsNeverOverwritten)
{
    // Three files that are not dictionary property lists: XML cut off inside a key, a binary
    // header followed by bytes that do not form a list, and a well-formed list whose root is an
    // array.
    for (std::string const& bytes : { std::string("<?xml version=\"1.0\"?><plist><dict><key>cut off"),
             std::string("bplist00\x01\x02garbage", 18), std::string("<plist><array><true/></array></plist>") }) {
        SCOPED_TRACE(bytes);
        test::TemporaryHome home;
        test::writeFile(home.preferencesFile(), bytes);
        // Each file is tried with a write and with both forms of reset.
        for (char const* arguments : { "background Black", "--reset", "--reset show-fonts" }) {
            SCOPED_TRACE(arguments);
            auto result = settings(arguments, home);
            // These exit with 1, unlike the 2 of a bad argument: the command itself was valid, but
            // the file cannot be rewritten.
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(lineCount(result.output), 1u) << result.output;
            EXPECT_NE(result.output.find("left as it is"), std::string::npos) << result.output;
            // The file's bytes must be unchanged.
            EXPECT_EQ(test::readFile(home.preferencesFile()), bytes);
        }
        // Listing still works: the previews use the defaults, and that is what it shows.
        auto listing = settings("", home);
        // With no arguments, the listing still exits with 0.
        EXPECT_EQ(listing.status, 0);
        EXPECT_NE(listing.output.find("the defaults apply"), std::string::npos) << listing.output;
    }
}

TEST(SettingsCommand, AFileBeyondASettingsFilesBoundsIsIgnoredAndNeverRewritten)
{
    // Each oversized file carries a name for the trace, its bytes, and the problem phrase the
    // command must report.
    for (auto const& oversized : test::oversizedSettingsFiles()) {
        SCOPED_TRACE(oversized.name);
        test::TemporaryHome home;
        test::writeFile(home.preferencesFile(), oversized.bytes);
        for (char const* arguments : { "background Black", "--reset", "--reset show-fonts" }) {
            SCOPED_TRACE(arguments);
            auto result = settings(arguments, home);
            EXPECT_EQ(result.status, 1);
            // Failure messages show only the first 200 characters, which keeps a huge file out of
            // the test log.
            EXPECT_EQ(lineCount(result.output), 1u) << result.output.substr(0, 200);
            EXPECT_NE(result.output.find(oversized.problem), std::string::npos) << result.output.substr(0, 200);
            EXPECT_NE(result.output.find("left as it is"), std::string::npos) << result.output.substr(0, 200);
        }
        // The comparison sits inside EXPECT_TRUE, so a mismatch prints no file contents.
        EXPECT_TRUE(test::readFile(home.preferencesFile()) == oversized.bytes);
        // The list says once why the file is ignored and shows the defaults, the fonts setting included.
        auto listing = settings("", home);
        EXPECT_EQ(listing.status, 0);
        EXPECT_NE(listing.output.find("the defaults apply"), std::string::npos) << listing.output.substr(0, 400);
        // The columns are short name, current value, default and source. With the file ignored,
        // show-fonts comes from the default, true.
        EXPECT_NE(listing.output.find("show-fonts            true    true     default"), std::string::npos)
            << listing.output.substr(0, 400);
        auto one = settings("show-fonts", home);
        EXPECT_EQ(one.status, 0);
        EXPECT_EQ(lineCount(one.output), 2u) << one.output.substr(0, 400); // why, and the value
        // The last five characters are the value line, "true\n".
        EXPECT_EQ(one.output.substr(one.output.size() - 5), "true\n") << one.output.substr(0, 400);
    }
}

TEST(SettingsCommand, AFIFOInPlaceOfTheFileIsNeitherReadNorReplaced)
{
    test::TemporaryHome home;
    std::filesystem::create_directories(home.preferencesFile().parent_path());
    // A FIFO sits at the preferences path, so opening it for reading would wait for a writer that
    // never comes.
    ASSERT_EQ(::mkfifo(home.preferencesFile().c_str(), 0600), 0);
    // timeout 10 bounds the run, so a blocked open ends in a failure instead of hanging the suite.
    auto result = settings("background Black", home, "timeout 10");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("not a regular file"), std::string::npos) << result.output;
    // The FIFO is not replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_fifo(home.preferencesFile()));
    // The listing also finishes within the limit and exits with 0.
    EXPECT_EQ(settings("", home, "timeout 10").status, 0);
}

TEST(SettingsCommand, ALinkedFileIsWrittenWhereItLives)
{
    test::TemporaryHome home;
    auto real = home.path() / "dotfiles" / "vistrel.plist";
    test::writeFile(real, handWrittenFile);
    std::filesystem::create_directories(home.preferencesFile().parent_path());
    // The preferences path is made a symbolic link into a dotfiles folder.
    std::filesystem::create_symlink(real, home.preferencesFile());
    // "gray" is stored capitalised, as "Gray".
    ASSERT_EQ(settings("background gray", home).status, 0);
    // The write goes through the link: the link itself remains, and the real file gets the value
    // while keeping its foreign entries.
    EXPECT_TRUE(std::filesystem::is_symlink(home.preferencesFile()));
    EXPECT_EQ(*find(fileEntries(home), imageBackgroundColorName), Value("Gray"));
    EXPECT_NE(test::readFile(real).find("Zeta Foreign Date"), std::string::npos);
}

TEST(SettingsCommand, TheListSaysWhereTheFileIsAndWhereEachValueComesFrom)
{
    test::TemporaryHome home;
    auto empty = settings("", home);
    EXPECT_EQ(empty.status, 0);
    // With no file, the first line names where the file would be and adds "(none yet)".
    EXPECT_EQ(empty.output.substr(0, empty.output.find('\n')),
        "Settings file: " + home.preferencesFile().string() + " (none yet)");
    EXPECT_EQ(lineCount(empty.output), 14u) << empty.output; // the file, the heading, twelve keys

    ASSERT_EQ(settings("background Black", home).status, 0);
    auto listing = settings("", home);
    // The columns have fixed widths: name, value, default, source and full key. background now
    // comes from the file, and show-fonts from the default.
    EXPECT_NE(listing.output.find("background            Black   White    file     Image Background Color Name\n"),
        std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("show-fonts            true    true     default  Show Fonts In Preview\n"),
        std::string::npos) << listing.output;
    // The swatch mode in the words of the page's buttons.
    EXPECT_NE(listing.output.find("swatch-mode           plates  plates   default  Illustrator Color Swatch Mode In Preview\n"),
        std::string::npos) << listing.output;

    // The JSON listing gives the file path, whether the file exists, and one row per setting with
    // its name, value, default and source.
    auto json = valueFromJSON(settings("--json", home).output);
    ASSERT_TRUE(json && json->dictionary());
    EXPECT_EQ(*find(*json->dictionary(), "file"), Value(home.preferencesFile().string()));
    EXPECT_EQ(*find(*json->dictionary(), "exists"), Value(true));
    auto const* rows = find(*json->dictionary(), "settings")->array();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 12u);
    std::size_t fromFile = 0;
    for (auto const& row : *rows) {
        auto const& fields = *row.dictionary();
        // Exactly one row comes from the file: the background just written.
        if (*find(fields, "source") == Value("file")) {
            ++fromFile;
            EXPECT_EQ(*find(fields, "name"), Value("background"));
            EXPECT_EQ(*find(fields, "value"), Value("Black"));
            EXPECT_EQ(*find(fields, "default"), Value("White"));
        }
    }
    EXPECT_EQ(fromFile, 1u);
    // Asking for one setting with --json prints its value as a JSON string.
    EXPECT_EQ(settings("background --json", home).output, "\"Black\"\n");
}

TEST(SettingsCommand, WithoutAHomeFolderNothingIsWrittenAndTheDefaultsAreListed)
{
    test::TemporaryHome home;
    // With both HOME and XDG_DATA_HOME unset the program has no place for the file, so a write
    // fails with status 1.
    auto write = settings("background Black", home, "env -u HOME -u XDG_DATA_HOME");
    EXPECT_EQ(write.status, 1);
    EXPECT_NE(write.output.find("no home folder"), std::string::npos) << write.output;
    // Listing still succeeds and names the reason no file is shown.
    auto listing = settings("", home, "env -u HOME -u XDG_DATA_HOME");
    EXPECT_EQ(listing.status, 0);
    EXPECT_NE(listing.output.find("Settings file: none (no home folder)"), std::string::npos) << listing.output;
}

TEST(SettingsCommand, APreviewShowsWhatWasSet)
{
    test::TemporaryHome home;
    std::string sample = std::string(VISTREL_SOURCE_DIR) + "/examples/Poster.ai";
    // Runs a full preview of the example poster into its own folder and returns its HTML. It uses
    // the same environment as the settings runs, so it reads the file they wrote.
    auto preview = [&](char const* folder) {
        auto out = home.path() / folder;
        std::string command = "'" + std::string(VISTREL_BUILD_DIR) + "/vistrel' preview -o '" + out.string() + "' '"
            + sample + "' > /dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return test::readFile(out / "Poster.ai.qlpreview" / "Preview.html");
    };
    // Before any setting is made, the page uses the default background, White.
    EXPECT_NE(preview("before").find("setPreviewBackgroundWithColorName('White');"), std::string::npos);
    ASSERT_EQ(settings("background Black", home).status, 0);
    ASSERT_EQ(settings("double-click-warning no", home).status, 0);
    std::string page = preview("after");
    EXPECT_NE(page.find("setPreviewBackgroundWithColorName('Black');"), std::string::npos);
    // double-click-warning no shows up in the page as doubleClickTime = 0.
    EXPECT_NE(page.find("doubleClickTime = 0;"), std::string::npos);
}
