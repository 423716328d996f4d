#include "modules/io/dxf_load/load_dxf.h"

#include "core/base/log.h"
#include "core/base/user_error.h"
#include "dxf/document/loader.h"
#include "dxf/io/binary_dxf.h"
#include "dxf/io/codec.h"
#include "dxf/errors.h"
#include "dxf/io/escapes.h"
#include "modules/io/dxf_load/detect_encoding.h"
#include "modules/io/dxf_load/dwg_document.h"
#include "modules/io/files/file_steps.h"
#include "modules/io/jww_reader/jww_convert.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <utility>

namespace pelmio {

namespace {

ImageBaseHook& image_base_hook() {
    static ImageBaseHook hook;
    return hook;
}

std::string base_name(const std::string& path) { return utf8_from_path(path_from_utf8(path).filename()); }

std::string lower_extension(const std::string& path) {
    std::string ext = utf8_from_path(path_from_utf8(path).extension());
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

/// The document's encoding after a read: an explicit encoding that is a DXF
/// code page wins; otherwise the one the header names, so that a later save
/// writes the code page the file declared.
std::string document_encoding(const dxf::DxfHeaderInfo& info, const std::optional<std::string>& given) {
    if (given) {
        const std::string name = dxf::normalize_encoding(*given);
        if (!name.empty() && dxf::is_supported_codepage(name)) return name;
    }
    return dxf::default_encoding(info);
}

/// The text of the last plain read's failure, for the box "読み込みエラー";
/// `kind` names the format the file was read as.
std::string read_failure_text(const std::string& path, const std::exception& e, const char* kind = "DXF") {
    std::error_code error;
    const std::filesystem::path file = path_from_utf8(path);
    if (!std::filesystem::exists(file, error)) return "ファイルが見つかりません (" + base_name(path) + ")。";
    if (std::filesystem::is_directory(file, error)) return "フォルダは図面として開けません (" + base_name(path) + ")。";
    return std::string(kind) + " ファイルとして読み込めませんでした (" + base_name(path) + ")。\n(" + e.what() + ")";
}

/// Format problems come with their own sentence; a file that cannot be read
/// at all gets the same texts as a DXF file.
std::unique_ptr<dxf::Document> read_jww_file(const std::string& path) {
    try {
        return read_jww(path);
    } catch (const UserError&) {
        throw;
    } catch (const std::exception& e) {
        throw UserError(read_failure_text(path, e, "JWW"));
    }
}

bool looks_like_dxf(std::string_view bytes) {
    return dxf::is_binary_dxf(bytes) || bytes.find("SECTION") != std::string_view::npos;
}

/// The unescaped lines of an ASCII drawing as one UTF-8 text, which the
/// library then reads like any UTF-8 file as it goes, instead of a list of
/// every tag built first. Nothing where that read could differ from building
/// the document from the tags of the lines: a line that is not strict UTF-8
/// (preserved bytes) or that breaks in two, a sequence left in a line (the
/// library would decode it once more), an EOF with blanks (the build stops
/// there, the tag list reads on), a text without SECTION, or a version that
/// the header look-up of the text would not find where the tags have it.
/// The lines are read up to the 0/EOF pair, as the tag reader reads them.
std::optional<std::string> unescaped_text(dxf::LineSource& lines, std::size_t size_hint) {
    std::string text;
    text.reserve(size_hint + size_hint / 8);
    std::string line;
    std::optional<int> code;
    bool code_line = true;
    // The version the tags give: the value after $ACADVER in the first
    // section, R12 without one.
    bool version_settled = false;
    bool after_acadver = false;
    std::optional<std::string> acadver;
    while (lines.next_line(line)) {
        if (std::any_of(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; })) return std::nullopt;
        const bool first = text.empty();
        text += line;
        text += '\n';
        if (code_line) {
            std::string_view code_text = line;
            if (first && code_text.substr(0, 3) == "\xEF\xBB\xBF") code_text.remove_prefix(3);
            code = dxf::parse_group_code(code_text);
            // The reader fails at this line: nothing after it is read.
            if (!code) break;
            code_line = false;
            continue;
        }
        code_line = true;
        const std::string_view value = dxf::trim_blanks(line);
        if (!version_settled) {
            // Coordinates become one tag of several pairs: no pair-by-pair count of tags holds.
            if (dxf::is_point_code(*code)) return std::nullopt;
            if (after_acadver) {
                acadver = std::string(value);
                version_settled = true;
            } else if (*code == 9 && value == "$ACADVER") {
                after_acadver = true;
            } else if (*code == 0 && value == "ENDSEC") {
                version_settled = true;
            }
        }
        if (*code == 0 && value == "EOF") {
            if (line != "EOF") return std::nullopt;
            break;
        }
    }
    Utf8Validator utf8;
    if (!utf8.feed(text) || !utf8.finish() || has_escape_bytes(text)) return std::nullopt;
    if (text.find("SECTION") == std::string::npos) return std::nullopt;
    const dxf::DxfVersion version = acadver ? dxf::load_version(*acadver) : dxf::R12;
    if (dxf::load_version(dxf::sniff_header(text).acadver) != version) return std::nullopt;
    return text;
}

/// A DXF file read into memory once, with what its bytes tell before any
/// decoding; every attempt at reading it (encodings in turn, the fallback of
/// modern files, recovery) works on these bytes.
struct DxfBytes {
    std::filesystem::path file;
    std::string bytes;
    dxf::DxfHeaderInfo info;
    /// The bytes hold \U+ or \M+ somewhere.
    bool escapes = false;
};

/// Throws the library's DxfError when the file cannot be read.
DxfBytes read_dxf_bytes(const std::filesystem::path& file) {
    DxfBytes in;
    in.file = file;
    in.bytes = dxf::read_file_bytes(file);
    in.info = dxf::sniff_header(in.bytes);
    in.escapes = has_escape_bytes(in.bytes);
    return in;
}

DecodedRead decode_dxf(const DxfBytes& in, const std::optional<std::string>& encoding, dxf::DecodeErrors errors) {
    DecodedRead result;
    if (in.info.binary || !in.escapes) {
        result.doc = dxf::read_bytes(in.bytes, encoding, errors);
    } else {
        if (!looks_like_dxf(in.bytes)) throw dxf::DxfStructureError("not a DXF file: no SECTION found");
        // A 5C byte may be the second byte of a Japanese character: whether
        // a sequence is real is decided on the decoded lines.
        const std::string enc = encoding ? *encoding : dxf::default_encoding(in.info);
        const dxf::DecodeErrors line_errors =
            errors == dxf::DecodeErrors::Fallback ? errors : dxf::DecodeErrors::Preserve;
        {
            dxf::DecodedLineSource lines(in.bytes, enc, line_errors);
            UnescapingReader unescaped(lines);
            if (std::optional<std::string> text = unescaped_text(unescaped, in.bytes.size())) {
                result.doc = dxf::read_bytes(*text, std::string("utf-8"));
                result.count = unescaped.count();
            }
        }
        if (!result.doc) {
            dxf::DecodedLineSource lines(in.bytes, enc, line_errors);
            UnescapingReader unescaped(lines);
            dxf::TagReader reader(unescaped);
            const dxf::Tags tags = reader.read_all();
            result.doc = dxf::read_tags_document(tags, dxf::default_encoding(in.info), /*escapes_decoded=*/true);
            result.count = unescaped.count();
        }
    }
    result.doc->set_filename(in.file);
    result.doc->set_encoding(document_encoding(in.info, encoding));
    return result;
}

/// Recovery of bytes already read; see recover_dxf.
std::unique_ptr<dxf::Document> recover_read_bytes(const DxfBytes& in, const std::string& path, std::string_view enc) noexcept {
    try {
        // Bytes without any section are not a damaged drawing but something
        // else: recovering them would report an empty drawing as success.
        if (!looks_like_dxf(in.bytes)) return nullptr;
        std::string lowered(enc);
        std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lowered == "cp932" || lowered == "shift_jis") {
            // The recovery reader takes the encoding from $DWGCODEPAGE alone;
            // Japanese R12 files (Jw_cad) name none.
            if (std::optional<std::string> patched = with_codepage(in.bytes, "ANSI_932")) {
                try {
                    dxf::RecoverResult recovered = dxf::recover_bytes(*patched);
                    if (recovered.doc) {
                        recovered.doc->set_filename(in.file);
                        return std::move(recovered.doc);
                    }
                } catch (const std::exception&) {
                    log_caught("load_dxf", "recovery with the code page failed for " + path);
                }
            }
        }
        try {
            dxf::RecoverResult recovered = dxf::recover_bytes(in.bytes);
            if (recovered.doc) recovered.doc->set_filename(in.file);
            return std::move(recovered.doc);
        } catch (const std::exception&) {
            log_caught("load_dxf", "recovery failed for " + path);
        }
    } catch (...) { // boundary: promises noexcept; a drawing recovery cannot read is none
        log_caught("load_dxf", "recovery failed for " + path);
    }
    return nullptr;
}

/// An R2007 or later file is UTF-8 even where some of its text is not: that
/// text is read through its code page rather than the whole file through a
/// legacy encoding, which would garble every other character. Null for an
/// older file.
std::unique_ptr<dxf::Document> read_modern_with_fallback(const DxfBytes& in, const std::string& path) {
    if (dxf::load_version(in.info.acadver) < dxf::R2007) return nullptr;
    std::unique_ptr<dxf::Document> doc = decode_dxf(in, std::string("utf-8"), dxf::DecodeErrors::Fallback).doc;
    log_line("load_dxf", "text that is not UTF-8 read through the code page: " + path);
    return doc;
}

std::unique_ptr<dxf::Document> read_dxf_file(const std::string& path) {
    DxfBytes in;
    try {
        in = read_dxf_bytes(path_from_utf8(path));
    } catch (const std::exception& e) {
        throw UserError(read_failure_text(path, e));
    }
    const std::string detected = detect_encoding_of(in.bytes);
    for (const std::string& enc : encoding_chain(detected)) {
        try {
            return decode_dxf(in, enc, dxf::DecodeErrors::Strict).doc;
        } catch (const dxf::DxfDecodeError&) { // boundary: text that does not decode moves on to the next encoding
            if (enc != "utf-8") continue;
        } catch (const std::exception&) {
            log_caught("load_dxf", "the strict read of " + path + " failed, recovery reads it");
            break;
        }
        try {
            if (std::unique_ptr<dxf::Document> doc = read_modern_with_fallback(in, path)) return doc;
        } catch (const std::exception&) {
            log_caught("load_dxf", "the lenient read of " + path + " failed, recovery reads it");
            break;
        }
    }
    if (std::unique_ptr<dxf::Document> doc = recover_read_bytes(in, path, detected)) {
        log_line("load_dxf", "recovered " + path);
        return doc;
    }
    try {
        std::unique_ptr<dxf::Document> doc = dxf::read_bytes(in.bytes, std::string("utf-8"));
        doc->set_filename(in.file);
        return doc;
    } catch (const std::exception& e) {
        throw UserError(read_failure_text(path, e));
    }
}

std::unique_ptr<dxf::Document> with_image_base(std::unique_ptr<dxf::Document> doc, const std::string& path) {
    const ImageBaseHook& hook = image_base_hook();
    if (hook) {
        try {
            hook(*doc, path);
        } catch (const std::exception& e) {
            log_line("load_dxf", std::string("image base not set: ") + e.what());
        }
    }
    return doc;
}

bool is_line_end_before(std::string_view bytes, std::size_t pos, std::size_t& start) {
    if (pos == 0 || bytes[pos - 1] != '\n') return false;
    start = pos - 1;
    if (start > 0 && bytes[start - 1] == '\r') --start;
    return true;
}

/// Length of the line end at `pos` (LF or CR LF), 0 for none.
std::size_t line_end_at(std::string_view bytes, std::size_t pos) {
    if (pos < bytes.size() && bytes[pos] == '\n') return 1;
    if (pos + 1 < bytes.size() && bytes[pos] == '\r' && bytes[pos + 1] == '\n') return 2;
    return 0;
}

/// Matches `literal` then a line end at `pos`; advances `pos` past both.
bool line_at(std::string_view bytes, std::size_t& pos, std::string_view literal) {
    if (bytes.substr(pos, literal.size()) != literal) return false;
    const std::size_t end = line_end_at(bytes, pos + literal.size());
    if (end == 0) return false;
    pos += literal.size() + end;
    return true;
}

} // namespace

std::vector<std::string> encoding_chain(std::string_view detected) {
    static const std::array<const char*, 4> UTF8_FIRST{"utf-8", "cp932", "shift_jis", "latin-1"};
    static const std::array<const char*, 4> CP932_FIRST{"cp932", "utf-8", "shift_jis", "latin-1"};
    std::vector<std::string> chain;
    if (detected != "auto") chain.emplace_back(detected);
    for (const char* enc : detected == "utf-8" ? UTF8_FIRST : CP932_FIRST) {
        if (std::find(chain.begin(), chain.end(), enc) == chain.end()) chain.emplace_back(enc);
    }
    return chain;
}

bool has_escape_bytes(std::string_view bytes) noexcept {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (end - p >= 3) {
        const void* hit = std::memchr(p, '\\', static_cast<std::size_t>(end - p - 2));
        if (!hit) return false;
        p = static_cast<const char*>(hit);
        if ((p[1] == 'U' || p[1] == 'M') && p[2] == '+') return true;
        ++p;
    }
    return false;
}

bool UnescapingReader::next_line(std::string& line) {
    if (!inner_.next_line(line)) return false;
    if (dxf::has_escapes(line)) line = dxf::decode_escapes(line, &count_);
    return true;
}

DecodedRead read_dxf_decoded(const std::string& path, const std::optional<std::string>& encoding,
                             dxf::DecodeErrors errors) {
    return decode_dxf(read_dxf_bytes(path_from_utf8(path)), encoding, errors);
}

std::optional<std::string> with_codepage(std::string_view bytes, std::string_view codepage) {
    if (bytes.find("$DWGCODEPAGE") != std::string_view::npos) return std::nullopt;
    for (std::size_t at = bytes.find("$ACADVER"); at != std::string_view::npos; at = bytes.find("$ACADVER", at + 1)) {
        // Backwards: the line "  9" and the line end before it.
        std::size_t nine_end = 0;
        if (!is_line_end_before(bytes, at, nine_end) || nine_end < 3) continue;
        const std::size_t nine = nine_end - 3;
        if (bytes.substr(nine, 3) != "  9") continue;
        std::size_t lead = 0;
        if (!is_line_end_before(bytes, nine, lead)) continue;
        const std::string_view eol = bytes.substr(lead, nine - lead);
        // Forwards: "$ACADVER", "  1", "AC" and four digits, each with its line end.
        std::size_t pos = at;
        if (!line_at(bytes, pos, "$ACADVER") || !line_at(bytes, pos, "  1")) continue;
        if (bytes.substr(pos, 2) != "AC" || pos + 6 > bytes.size()) continue;
        bool digits = true;
        for (std::size_t i = pos + 2; i < pos + 6; ++i) digits = digits && std::isdigit(static_cast<unsigned char>(bytes[i]));
        const std::size_t end = digits ? line_end_at(bytes, pos + 6) : 0;
        if (end == 0) continue;
        pos += 6 + end;
        std::string out;
        out.reserve(bytes.size() + 32);
        out.append(bytes.substr(0, pos));
        for (std::string_view line : {std::string_view("  9"), std::string_view("$DWGCODEPAGE"), std::string_view("  3"), codepage}) {
            out.append(line);
            out.append(eol);
        }
        out.append(bytes.substr(pos));
        return out;
    }
    return std::nullopt;
}

std::unique_ptr<dxf::Document> recover_dxf(const std::string& path, std::string_view enc) noexcept {
    DxfBytes in;
    try {
        in = read_dxf_bytes(path_from_utf8(path));
    } catch (...) { // boundary: promises noexcept; an unreadable file recovers nothing
        log_caught("load_dxf", "the file to recover could not be read: " + path);
        return nullptr;
    }
    return recover_read_bytes(in, path, enc);
}

void set_image_base_hook(ImageBaseHook hook) { image_base_hook() = std::move(hook); }

std::unique_ptr<dxf::Document> load_dxf(const std::string& path, const LoadCancelTest& cancel) {
    const std::string ext = lower_extension(path);
    std::unique_ptr<dxf::Document> doc;
    if (ext == ".jww" || (ext != ".dxf" && ext != ".dwg" && looks_like_jww(path))) {
        doc = read_jww_file(path);
    } else if (ext == ".dwg") {
        doc = read_dwg_document(path, cancel);
    } else {
        doc = read_dxf_file(path);
    }
    return with_image_base(std::move(doc), path);
}

} // namespace pelmio
