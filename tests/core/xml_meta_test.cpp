#include "core/xml_meta.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/time_version.h"
#include "tests/support/test_env.h"

namespace {

// The value goes in without escaping, so it must not contain quotes, "<" or "&".
std::string info(std::string_view name, std::string_view value) {
    return fmt::format(R"(<info name="{}" value="{}"/>)", name, value);
}

// The entries of a complete block except for a simulator, which the cases add as they need it.
const std::string filled =
    info("author", "HMOR") + info("version", "11.10.9") + info("date", "2024-05-01") + info("copyright", "(c) someone");

TEST(XmlMeta, ReadCases) {
    struct Case {
        std::string label;
        std::string xml;
        bool simulatorOptional;
        std::optional<qdr::XmlMeta> expected;
        bool warns;
    };
    const qdr::XmlMeta base{"HMOR", "11.10.9", "2024-05-01", "", "", -1};
    // Changes a copy, so that each case starts from the same base.
    auto with = [&](auto change) {
        auto meta = base;
        change(meta);
        return std::optional<qdr::XmlMeta>(meta);
    };
    const std::vector<Case> cases = {
        {"no simulator entry", "<root><meta>" + filled + "</meta></root>", false, std::nullopt, false},
        {"no simulator entry, optional", "<root><meta>" + filled + "</meta></root>", true, base, false},
        {"sim", "<root><meta>" + filled + info("sim", "12") + "</meta></root>", false,
         with([](auto& m) { m.sim = 12; }), false},
        {"sim without value", "<root><meta>" + filled + R"(<info name="sim"/>)" + "</meta></root>", false,
         with([](auto& m) { m.sim = 0; }), false},
        {"P3D and MSFS", "<root><meta>" + filled + info("P3D", "v5") + info("MSFS", "yes") + "</meta></root>", false,
         with([](auto& m) {
             m.P3D = "v5";
             m.MSFS = "yes";
         }),
         false},
        {"Sim is not sim", "<root><meta>" + filled + info("Sim", "1") + "</meta></root>", false, std::nullopt, false},
        {"meta without root", "<meta>" + filled + info("sim", "3") + "</meta>", false, with([](auto& m) { m.sim = 3; }),
         false},
        {"first entry of a name counts",
         "<root><meta>" + filled + info("version", "9.9.9") + info("sim", "1") + info("sim", "2") + "</meta></root>",
         false, with([](auto& m) { m.sim = 1; }), false},
        {"empty copyright first",
         "<root><meta>" + info("copyright", "") + info("copyright", "x") + info("sim", "1") + "</meta></root>", false,
         std::nullopt, true},
        {"filled copyright, later empty one skipped",
         "<root><meta>" + filled + info("copyright", "") + info("sim", "1") + "</meta></root>", false,
         with([](auto& m) { m.sim = 1; }), false},
        {"no copyright", "<root><meta>" + info("author", "HMOR") + info("sim", "1") + "</meta></root>", true,
         std::nullopt, false},
        {"copyright without value", "<root><meta><info name=\"copyright\"/></meta></root>", true, std::nullopt, true},
        {"no meta", "<root><other/></root>", true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        hmor::test::restartLog();
        pugi::xml_document document;
        // The text must be well-formed XML, so that an empty result below comes from the content
        // and not from a failed load.
        ASSERT_TRUE(document.load_string(c.xml.c_str()));
        EXPECT_EQ(qdr::gf_readXmlMeta(document, c.simulatorOptional), c.expected);
        const bool warned = hmor::test::logText().find("==> no copyright info in the file?\n") != std::string::npos;
        EXPECT_EQ(warned, c.warns);
    }
}

TEST(XmlMeta, WrittenBlockReadsBackComplete) {
    pugi::xml_document document;
    ASSERT_TRUE(qdr::gf_writeXmlMeta(document, {"ignored", "11.10.9", "", "", "", 2}));
    // Adds content behind the block, as in a real file; the block must remain the first child of
    // the root.
    document.child("root").append_child("liveries");

    // The simulator is required here, so this also shows that the sim entry was written.
    const auto meta = qdr::gf_readXmlMeta(document, false);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->author, "HMOR");
    EXPECT_EQ(meta->version, "11.10.9");
    EXPECT_EQ(meta->date, qdr::gf_dateNowStr());
    EXPECT_EQ(meta->sim, 2);
    const auto root = document.child("root");
    EXPECT_EQ(std::string(root.first_child().name()), "meta");
    EXPECT_EQ(
        std::string(root.child("meta").find_child_by_attribute("info", "name", "copyright").attribute("value").value()),
        std::string(qdr::xmlMetaCopyright));
}

}  // namespace
