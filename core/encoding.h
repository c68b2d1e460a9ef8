#pragma once
// UTF-8 inside the program, wide text at the platform's edge, and the reading of text files
// of unknown encoding (UTF-16 LE/BE, UTF-8 with or without BOM, Windows-1252) into UTF-8 lines.
#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qdr {

enum FileEncoding : int {
    encodingAnsi = 0,
    encodingUtf16Le = 1,
    encodingUtf16Be = 2,
    encodingUtf8WithBom = 3,
    encodingUtf8WithoutBom = 4,
    encodingNoneFound = 5,
};

// Strict conversions: invalid input throws std::runtime_error.
std::wstring utf8_to_wide(std::string_view text);
std::string wide_to_utf8(std::wstring_view text);
std::string gf_path2utf8(const std::filesystem::path& path);
// A path as UTF-8 for messages and comparisons of names: never throws. What is not valid in the
// system's encoding of names (bytes that are no UTF-8, lone UTF-16 surrogates on Windows)
// becomes U+FFFD, so the text still shows where the path lies.
std::string gf_pathText(const std::filesystem::path& path);
// The path that UTF-8 text names (a setting, a line of the program's files). Never throws:
// bytes that are not UTF-8 become U+FFFD and so name no existing file.
std::filesystem::path gf_utf82path(std::string_view text);
std::string gf_ansiToUtf8(std::string_view text);  // Windows-1252; never throws

std::string_view gf_encodingName(int encoding);  // throws std::out_of_range outside 0..5
FileEncoding gf_detectEncoding(const std::filesystem::path& path);
bool gf_readFileAsUtf8(int encoding, const std::filesystem::path& path, std::vector<std::string>& lines);

void gf_stream2Lines(std::istream& stream, std::vector<std::string>& lines);
void gf_splitLines(std::string_view text, std::vector<std::string>& lines);
void gf_readUtf16Lines(std::istream& stream, std::vector<std::string>& lines);

class TextFile {
public:
    explicit TextFile(std::filesystem::path path) : path_(std::move(path)) {}
    // The lines of the file, or the error text "open_failed".
    std::variant<const std::vector<std::string>*, std::string> readAllLines(std::size_t reserve);
    const std::filesystem::path& path() const { return path_; }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::filesystem::path path_;
    std::vector<std::string> lines_;
};

}  // namespace qdr
