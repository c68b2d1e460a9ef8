/*
 * Saves an XML document as indented UTF-8 text with a matching declaration. The declaration is put
 * in order first, then the whole document is turned into text in memory, and only that finished
 * text goes to the file replacement. The caller's document keeps the changed declaration even when
 * writing fails.
 */
#include <fmt/format.h>

#include <sstream>
#include <string>

#include "core/file_io.h"
#include "core/encoding.h"
#include "core/folders.h"
#include "core/log.h"

namespace qdr {

namespace {

pugi::xml_node lf_declaration(pugi::xml_document& document) {
    for (auto node : document.children()) {
        if (node.type() == pugi::node_declaration) return node;
    }
    // Prepended because XML allows a declaration only at the very start.
    return document.prepend_child(pugi::node_declaration);
}

// XML wants the declaration's attributes in the order version, encoding, standalone.
void lf_setDeclarationAttributes(pugi::xml_node declaration) {
    // Copied into a string, since the attribute's own text goes away when the loop below removes
    // it.
    const std::string standalone = declaration.attribute("standalone").value();
    while (declaration.first_attribute()) declaration.remove_attribute(declaration.first_attribute());
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
    if (!standalone.empty()) declaration.append_attribute("standalone").set_value(standalone.c_str());
}

}  // namespace

bool gf_saveXmlUtf8(pugi::xml_document& document, const std::filesystem::path& path, DiskSync sync) {
    lf_setDeclarationAttributes(lf_declaration(document));

    std::ostringstream text;
    document.save(text, "  ", pugi::format_indent, pugi::encoding_utf8);
    std::string error;
    if (!gf_replaceFileAtomically(path, text.str(), &error, sync)) {
        gf_logWarning(fmt::format("{} could not be written: {}", gf_path2utf8(path), error));
        return false;
    }
    return true;
}

}  // namespace qdr
