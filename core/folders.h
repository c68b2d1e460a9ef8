#pragma once
// Small file-system services: emptying folders, counting and listing files, saving XML as
// UTF-8, the install-folder write test and opening the settings file or manual in the shell.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "core/file_io.h"

namespace qdr {

void gf_removeFilesFromDirectory(const std::filesystem::path& folder);
void gf_removeXMLFilesFromDirectory();  // the folder "tblo" below the working folder
std::size_t gf_countFilesInFolder(const std::filesystem::path& folder);
std::vector<std::string> gf_listXmlFiles();  // stems of the .XML files in myThirdpartyFolder
// The stems of the .XML files directly in `folder`; a folder that cannot be read throws.
std::vector<std::string> gf_listXmlFiles(const std::filesystem::path& folder);
std::filesystem::path gf_myThirdpartyFolder();

// Adds the UTF-8 declaration and saves the document (two-blank indent) atomically:
// a crash mid-write leaves the old file whole.
bool gf_saveXmlUtf8(pugi::xml_document& document, const std::filesystem::path& path,
                    DiskSync sync = DiskSync::eachFile);

// What the install-folder test asks of the system; tests pass their own.
struct InstallFolderProbe {
    std::vector<std::filesystem::path> protectedFolders;  // Program Files, Program Files (x86)
    std::function<bool()> isElevated;                       // asked only when needed
};
InstallFolderProbe gf_systemInstallFolderProbe();

// The self-update's text: whether the installer must run as administrator.
std::string gf_checkInstallFolderWritable(const std::filesystem::path& installPath);
std::string gf_checkInstallFolderWritable(const std::filesystem::path& installPath, const InstallFolderProbe& probe);
bool gf_openParametersFolder();
bool gf_openManual();

}  // namespace qdr
