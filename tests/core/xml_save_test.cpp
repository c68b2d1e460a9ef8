/*
 * Saves small XML documents with gf_saveXmlUtf8 into temporary folders and checks the result on
 * disk. The first test compares the whole file with an expected text, the second looks at what a
 * missing target folder leads to.
 */
#include <gtest/gtest.h>

#include "core/folders.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

TEST(XmlSave, DeclarationIsUtf8VersionOneAndTheBodyIndentedByTwo) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<root><a x=\"1\"/></root>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
        {"<?xml version=\"1.1\"?><root><a x=\"1\"/></root>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
        {"<?xml encoding=\"ISO-8859-1\" standalone=\"yes\"?><root><a x=\"1\"/></root>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"},
    };
    hmor::test::TempDir dir;
    for (const auto& [input, declaration] : cases) {
        SCOPED_TRACE(input);
        pugi::xml_document document;
        // pugi::parse_default drops the declaration node. Without parse_declaration the second and
        // third input would reach the save bare, and the kept standalone and the replaced version
        // and encoding would go untested.
        ASSERT_TRUE(document.load_string(input.c_str(), pugi::parse_default | pugi::parse_declaration));
        ASSERT_TRUE(qdr::gf_saveXmlUtf8(document, dir / "out.xml"));
        EXPECT_EQ(hmor::test::readFile(dir / "out.xml"), declaration + "\n<root>\n  <a x=\"1\" />\n</root>\n");
    }
}

TEST(XmlSave, MissingFolderFailsAndLeavesNothing) {
    hmor::test::TempDir dir;
    pugi::xml_document document;
    document.append_child("root");
    EXPECT_FALSE(qdr::gf_saveXmlUtf8(document, dir / "missing" / "out.xml"));
    // The save must not create the folder on its own either.
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
