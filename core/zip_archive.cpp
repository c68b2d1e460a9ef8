/*
 * Wraps libzip handles so that errors become exceptions and a handle is released on every path.
 * Reading looks up an entry's stated size first and then checks the streamed bytes against it.
 * Writing only registers memory buffers with the archive; libzip reads them when the archive is
 * closed, so they must live until then.
 */
#include "core/zip_archive.h"

#include <fmt/format.h>
#include <zip.h>

#include "core/encoding.h"

namespace qdr {

namespace {

std::string lf_codeText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    // The message belongs to the error object, so it is copied before this call frees it.
    zip_error_fini(&error);
    return text;
}

[[noreturn]] void lf_throw(std::string_view what, const std::filesystem::path& path, std::string_view reason) {
    throw ZipError(fmt::format("{} {}: {}", what, gf_path2utf8(path), reason));
}

ZipHandle lf_open(const std::filesystem::path& path, int flags, std::string_view what) {
    // Without an archive handle there is nothing to ask for an error text, so zip_open reports
    // through this code.
    int code = 0;
    // libzip takes its file names in UTF-8 on every system.
    zip* archive = zip_open(gf_path2utf8(path).c_str(), flags, &code);
    if (archive == nullptr) lf_throw(what, path, lf_codeText(code));
    return ZipHandle(archive);
}

struct ZipFileCloser {
    void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};

}  // namespace

// Discarding instead of closing means that an exception or an abandoned writer never writes a
// half-filled archive.
void ZipArchiveCloser::operator()(zip* archive) const noexcept { zip_discard(archive); }

ZipReader::ZipReader(const std::filesystem::path& path)
    : path_(path), archive_(lf_open(path, ZIP_RDONLY | ZIP_CHECKCONS, "cannot open zip")) {}

std::size_t ZipReader::entryCount() const {
    const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
    return count < 0 ? 0 : static_cast<std::size_t>(count);
}

ZipEntryInfo ZipReader::entry(std::size_t index) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_.get(), index, 0, &stat) != 0) {
        lf_throw(fmt::format("cannot read entry {} of", index), path_, zip_strerror(archive_.get()));
    }
    // libzip marks in "valid" which fields it filled; the others must not be read.
    if ((stat.valid & ZIP_STAT_NAME) == 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
        lf_throw(fmt::format("entry {} without name or size in", index), path_, "incomplete directory entry");
    }
    ZipEntryInfo info;
    info.name = stat.name;
    info.size = stat.size;
    // Zip has folders only by name: "a/b/" is a folder, "a/b" a file.
    info.isDirectory = !info.name.empty() && info.name.back() == '/';
    return info;
}

void ZipReader::readEntry(std::size_t index, const ZipBlockSink& sink, std::size_t blockSize) const {
    const ZipEntryInfo info = entry(index);
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive_.get(), index, 0));
    if (!file) lf_throw(fmt::format("cannot open entry {} of", info.name), path_, zip_strerror(archive_.get()));
    // A buffer of 0 bytes would read 0 bytes and look like the end of the entry, so at least 1 is
    // used.
    std::vector<char> block(blockSize == 0 ? 1 : blockSize);
    uint64_t total = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), block.data(), block.size());
        if (got < 0) {
            lf_throw(fmt::format("cannot read entry {} of", info.name), path_, zip_error_strerror(zip_file_get_error(file.get())));
        }
        // Reading goes on until 0 even when the stated size is reached, because libzip checks the
        // checksum at the end of the data. An entry of 100 bytes in blocks of 64 may come as 64,
        // 36 and 0.
        if (got == 0) break;
        total += static_cast<uint64_t>(got);
        // Checked before the sink is called, so the receiver never gets more than the stated size.
        // It may already hold earlier blocks when an error is thrown and must then drop them.
        if (total > info.size) lf_throw(fmt::format("entry {} longer than stated in", info.name), path_, "bad size");
        if (!sink(std::span<const char>(block.data(), static_cast<std::size_t>(got)))) {
            lf_throw(fmt::format("reading entry {} of", info.name), path_, "stopped by the receiver");
        }
    }
    if (total != info.size) lf_throw(fmt::format("entry {} shorter than stated in", info.name), path_, "bad size");
}

ZipWriter::ZipWriter(const std::filesystem::path& path)
    : path_(path), archive_(lf_open(path, ZIP_CREATE | ZIP_TRUNCATE, "cannot create zip")) {}

void ZipWriter::addData(std::string_view entryName, std::vector<char> bytes) {
    if (!archive_) lf_throw("adding to closed zip", path_, std::string(entryName));
    const std::string name(entryName);
    // The last argument 0 leaves the memory with the caller: libzip neither copies nor frees it.
    zip_source_t* source = zip_source_buffer(archive_.get(), bytes.data(), bytes.size(), 0);
    if (source == nullptr) lf_throw(fmt::format("cannot add {} to", name), path_, zip_strerror(archive_.get()));
    if (zip_file_add(archive_.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
        // libzip takes over the source only when the add succeeds; after a failure it is still
        // ours to free.
        zip_source_free(source);
        lf_throw(fmt::format("cannot add {} to", name), path_, zip_strerror(archive_.get()));
    }
    // Moving the vector keeps its heap block, so the source's pointer stays valid.
    buffers_.push_back(std::move(bytes));
}

void ZipWriter::close() {
    if (!archive_) lf_throw("closing closed zip", path_, "already closed");
    // libzip writes no file at all for an archive without entries; that is no archive.
    if (buffers_.empty()) {
        archive_.reset();
        lf_throw("cannot write zip", path_, "no entries");
    }
    // The compression and writing happen here, reading from buffers_.
    if (zip_close(archive_.get()) != 0) {
        // The handle stays open after a failed close: the text first, then let the file go.
        const std::string reason = zip_strerror(archive_.get());
        archive_.reset();
        buffers_.clear();
        lf_throw("cannot write zip", path_, reason);
    }
    (void)archive_.release();
    // A successful zip_close has already freed the handle, hence the release without a discard.
    // The buffers are no longer read from here on.
    buffers_.clear();
}

}  // namespace qdr
