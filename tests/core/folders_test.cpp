/*
 * Checks the helpers that empty, count and list folders, judge whether an installation needs
 * administrator rights, and look up or open the program's own folders. The tests build small trees
 * and compare what remains or is returned, while known folders and elevation are replaced by test
 * values. Helpers differ in how they treat a missing folder: some ignore it, some return zero or
 * an empty path, and some throw or log a warning. Several tests restart the shared log first, so
 * that they see their own messages.
 */
#include "core/folders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/app_shell.h"
#include "platform/file_names.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using hmor::test::logText;
using hmor::test::restartLog;
using hmor::test::ScopedKnownFolder;
using qdr::platform::KnownFolder;
using hmor::test::TempDir;
using hmor::test::writeFile;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::UnorderedElementsAre;

namespace {

// Both texts are compared in full with the result of gf_checkInstallFolderWritable, so a change of
// wording there has to be repeated here.
constexpr std::string_view adminText = "A new version is available. Run the installer as Administrator";
constexpr std::string_view normalText =
    "A new version is available.\nThe installer can be executed normally (no Administrator rights required).";

TEST(RemoveFiles, RemovesOnlyFilesDirectlyInTheFolder) {
    restartLog();
    TempDir dir;
    qdr::gf_removeFilesFromDirectory(dir / "missing");
    // "==>" introduces the warnings in the log; a folder that is not there gives none.
    EXPECT_THAT(logText(), Not(HasSubstr("==>")));

    writeFile(dir / "a.txt", "a");
    writeFile(dir / "b.xml", "b");
    writeFile(dir / "sub" / "c.txt", "c");
    qdr::gf_removeFilesFromDirectory(dir.path());
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
    EXPECT_FALSE(fs::exists(dir / "b.xml"));
    EXPECT_TRUE(fs::exists(dir / "sub" / "c.txt"));

    // A file in place of the folder is no folder to empty.
    writeFile(dir / "file", "f");
    qdr::gf_removeFilesFromDirectory(dir / "file");
    EXPECT_TRUE(fs::exists(dir / "file"));
}

TEST(RemoveFiles, XmlTwinEmptiesTbloOfXmlFilesOnly) {
    // A relative path, because the function takes no argument and works on tblo below the current
    // directory. The test removes the folder at its end so that nothing stays behind for others.
    const fs::path tblo = "tblo";
    // The extension is compared without regard to letter case. old.xml.bak stays because its last
    // extension is .bak, and sub.xml stays with its content because it is a folder.
    for (const char* name : {"A.xml", "B.XML", "c.Xml", "old.xml.bak", "list.txt", "sub.xml/inner.xml"}) {
        writeFile(tblo / name, "x");
    }
    qdr::gf_removeXMLFilesFromDirectory();
    std::vector<std::string> left;
    // The recursive walk lists folders too, so the kept folder and its inner file are two separate
    // entries.
    for (const auto& entry : fs::recursive_directory_iterator(tblo)) {
        left.push_back(entry.path().lexically_relative(tblo).generic_string());
    }
    EXPECT_THAT(left, UnorderedElementsAre("old.xml.bak", "list.txt", "sub.xml", "sub.xml/inner.xml"));
    fs::remove_all(tblo);
}

TEST(CountFiles, RegularFilesOnly) {
    TempDir dir;
    EXPECT_EQ(qdr::gf_countFilesInFolder(dir / "missing"), 0u);
    writeFile(dir / "a", "");
    writeFile(dir / "b.txt", "b");
    writeFile(dir / "sub" / "c", "c");
    // a and b.txt count, the empty one included; sub and the file inside it do not.
    EXPECT_EQ(qdr::gf_countFilesInFolder(dir.path()), 2u);
    // A path that exists but is no folder throws, while a missing one just counts as zero.
    EXPECT_THROW(qdr::gf_countFilesInFolder(dir / "a"), fs::filesystem_error);
}

TEST(ListXmlFiles, StemsOfXmlFilesInMyThirdparty) {
    const auto folder = qdr::gf_myThirdpartyFolder();
    EXPECT_EQ(folder, hmor::test::tempRoot() / "config" / "HMOR" / "my_thirdparty");
    EXPECT_THAT(qdr::gf_listXmlFiles(), IsEmpty());

    // Two names fit in spite of their letter case; the others are a wrong extension, a backup and
    // a folder whose name ends in .xml.
    for (const char* name : {"EHAM.xml", "LOWW.XML", "notes.txt", "old.xml.bak", "dir.xml/x.xml"}) {
        writeFile(folder / name, "x");
    }
    EXPECT_THAT(qdr::gf_listXmlFiles(), UnorderedElementsAre("EHAM", "LOWW"));
    EXPECT_THAT(qdr::gf_listXmlFiles(folder), UnorderedElementsAre("EHAM", "LOWW"));
    fs::remove_all(folder);
    // A folder passed in that does not exist throws, unlike in gf_countFilesInFolder.
    EXPECT_THROW(qdr::gf_listXmlFiles(folder), fs::filesystem_error);
}

TEST(InstallFolder, AdministratorNeededOnlyForUnwritableProtectedFolder) {
    TempDir programFiles;
    fs::create_directories(programFiles / "HMOR");
    const auto writable = programFiles / "HMOR";
    const auto unwritable = programFiles / "gone" / "HMOR";  // a missing folder takes no file
    TempDir elsewhere;
    // The same folder in other letter case, where the file system ignores case; another folder
    // elsewhere.
    auto otherCase = unwritable.native();
    // Raises ASCII letters only. The lambda is generic because a native path holds char or wchar_t
    // depending on the platform, and the cast turns the int result back: 'g' is 103 - 97 + 65 =
    // 71, which is 'G'.
    std::transform(otherCase.begin(), otherCase.end(), otherCase.begin(), [](auto c) {
        return c >= 'a' && c <= 'z' ? static_cast<decltype(c)>(c - 'a' + 'A') : c;
    });
    const bool sameFolder = qdr::platform::fileNamesIgnoreCase;

    // The administrator text needs three things at once: a protected folder, no write access and a
    // process that is not elevated. Each other row lacks at least one of them.
    const struct {
        fs::path installPath;
        bool isProtected;
        bool elevated;
        std::string_view expected;
    } cases[] = {
        {unwritable, true, false, adminText},
        {unwritable, true, true, normalText},
        {otherCase, true, false, sameFolder ? adminText : normalText},
        {writable, true, false, normalText},
        {elsewhere / "missing", false, false, normalText},
        {elsewhere.path(), false, false, normalText},
    };
    for (const auto& c : cases) {
        int elevationAsked = 0;
        qdr::InstallFolderProbe probe;
        // Joining an empty name adds a trailing separator, so the comparison must also match a
        // protected folder written that way.
        if (c.isProtected) probe.protectedFolders = {programFiles.path() / ""};
        // A protected folder that does not exist must not disturb the result.
        probe.protectedFolders.push_back("/no/such/program files");
        probe.isElevated = [&] {
            ++elevationAsked;
            return c.elevated;
        };
        EXPECT_EQ(qdr::gf_checkInstallFolderWritable(c.installPath, probe), c.expected) << c.installPath;
        // Elevation is asked once, and just where it can matter. The second condition covers the
        // elevated row, which asks as well but ends with the normal text.
        EXPECT_EQ(elevationAsked, c.expected == adminText || c.installPath == unwritable ? 1 : 0) << c.installPath;
    }
    // Testing for write access must leave no file in the install folder.
    EXPECT_FALSE(fs::exists(writable / ".write_test.tmp"));

    // No program-files folders on this system: never protected.
    EXPECT_EQ(qdr::gf_checkInstallFolderWritable(unwritable), normalText);
}

TEST(ShellHelpers, MissingTargetGivesWarningAndFalse) {
    // A data folder without parameters.xml (other tests of this program write one).
    TempDir roaming;
    const ScopedKnownFolder noSettings(KnownFolder::RoamingAppData, roaming.path());
    restartLog();
    EXPECT_FALSE(qdr::gf_openManual());
    EXPECT_FALSE(qdr::gf_openParametersFolder());
    // Both warnings form one expected text, so they must follow each other directly and in the
    // order of the calls.
    EXPECT_THAT(logText(), HasSubstr("==> Could not open local folder with Manual\n"
                                     "==> Could not open folder with parameters.xml\n"));
}

TEST(KnownFolders, AMissingFolderIsEmptyWithItsOwnWarning) {
    // std::nullopt stands for a system that cannot name the folder; the lookups then return an
    // empty path instead of throwing.
    const ScopedKnownFolder roaming(KnownFolder::RoamingAppData, std::nullopt);
    const ScopedKnownFolder local(KnownFolder::LocalAppData, std::nullopt);
    restartLog();
    EXPECT_TRUE(qdr::gf_getRoamingAppDataPath().empty());
    EXPECT_TRUE(qdr::gf_getLocalAppDataPath().empty());
    EXPECT_THAT(logText(), HasSubstr("==> Could not find the AppData path\n==> Could not find the Local AppData path\n"));
}

}  // namespace
