#pragma once
// The one reader of drawing files. JWW files go to the JWW reader, DWG files
// through an outside converter, everything else is read as DXF: in the
// detected encoding, then through a fixed chain of fallback encodings, then
// by recovery. Failures reach the caller as UserError with a complete
// Japanese text (DWG failures keep their own kinds, a cancel is DwgCancelled).
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/io/tag_reader.h"

namespace pelmio {

/// Asked by the DWG branch only; true once the user has asked to stop.
using LoadCancelTest = std::function<bool()>;

/// Reads the drawing at `path` (UTF-8). The result has been given its path
/// as the base folder of attached images.
std::unique_ptr<dxf::Document> load_dxf(const std::string& path, const LoadCancelTest& cancel = {});

/// The encodings tried in turn for a detected encoding ("utf-8", "cp932",
/// "auto"): cp932 comes before utf-8 for every file that is not UTF-8,
/// because the header code page of Japanese drawings is often wrong.
std::vector<std::string> encoding_chain(std::string_view detected);

/// True when `bytes` hold `\U+` or `\M+` anywhere.
bool has_escape_bytes(std::string_view bytes) noexcept;

/// A line source that turns the \U+ and \M+ sequences of every line into
/// characters, so that names and the references to them decode alike.
class UnescapingReader final : public dxf::LineSource {
public:
    explicit UnescapingReader(dxf::LineSource& inner) : inner_(inner) {}
    bool next_line(std::string& line) override;
    /// Sequences replaced so far.
    std::size_t count() const noexcept { return count_; }

private:
    dxf::LineSource& inner_;
    std::size_t count_ = 0;
};

struct DecodedRead {
    std::unique_ptr<dxf::Document> doc;
    /// Code sequences that became one character each.
    std::size_t count = 0;
};

/// Reads a DXF file, turning code sequences into characters. Without
/// `encoding` the library chooses (UTF-8 from R2007, else $DWGCODEPAGE).
/// A file with sequences is decoded keeping undecodable bytes as preserved
/// bytes; one without is read as `errors` says. DecodeErrors::Fallback reads
/// UTF-8 text that is not UTF-8 through the file's code page in both cases.
/// Throws the library's DxfError kinds (DxfDecodeError when strict decoding fails).
DecodedRead read_dxf_decoded(const std::string& path, const std::optional<std::string>& encoding = std::nullopt,
                             dxf::DecodeErrors errors = dxf::DecodeErrors::Strict);

/// The bytes with "$DWGCODEPAGE" = `codepage` inserted after the $ACADVER
/// group, when the file names no code page and that group is written in the
/// standard layout; otherwise nothing.
std::optional<std::string> with_codepage(std::string_view bytes, std::string_view codepage);

/// Recovery read of a damaged file; `enc` is the detected encoding, whose
/// code page (cp932 / shift_jis → ANSI_932) is given to a file that names
/// none, in memory only. Null when nothing could be recovered. Never throws.
std::unique_ptr<dxf::Document> recover_dxf(const std::string& path, std::string_view enc) noexcept;

/// Tells a new drawing where it was read from (the attached-image code sets
/// it at start-up). Its failures are ignored.
using ImageBaseHook = std::function<void(dxf::Document&, const std::string& path)>;
void set_image_base_hook(ImageBaseHook hook);

} // namespace pelmio
