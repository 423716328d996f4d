/*
 * Ties the version code at the start of a DWG to converter names and labels, and turns away a file
 * that cannot be a DWG before a converter runs on it. The tables are built on first use and handed
 * out by reference; their keys are upper-case and matched exactly, so a code from outside is
 * upper-cased before a lookup. Two functions read the head of a file: dwg_file_version answers
 * with an empty string when it finds no code, while precheck_dwg throws a DwgFileError that names
 * the check that failed.
 */
#include "modules/io/dwg/dwg_versions.h"

#include "modules/io/dwg/ascii_case.h"
#include "modules/io/files/file_steps.h"

#include <cctype>
#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;

namespace pelmio {

namespace {

using dwg_detail::upper;

// b'AC10\x00\x01': printable ASCII as itself, every other byte as \xNN.
std::string bytes_text(const std::string& bytes) {
    std::string text = "b'";
    // The loop variable is unsigned so that byte 0x82 prints as \x82; where char is signed it
    // would widen to ffffff82.
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f) {
            text += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            text += hex;
        }
    }
    return text + "'";
}

} // namespace

const std::map<std::string, std::string>& oda_version_names() {
    static const std::map<std::string, std::string> table{
        {"AC1009", "ACAD12"},   {"AC1012", "ACAD13"},   {"AC1014", "ACAD14"},
        {"AC1015", "ACAD2000"}, {"AC1018", "ACAD2004"}, {"AC1021", "ACAD2007"},
        {"AC1024", "ACAD2010"}, {"AC1027", "ACAD2013"}, {"AC1032", "ACAD2018"},
    };
    return table;
}

const std::map<std::string, std::string>& version_labels() {
    static const std::map<std::string, std::string> table{
        {"AC1009", "R12"},  {"AC1012", "R13"},  {"AC1014", "R14"},  {"AC1015", "2000"}, {"AC1018", "2004"},
        {"AC1021", "2007"}, {"AC1024", "2010"}, {"AC1027", "2013"}, {"AC1032", "2018"},
    };
    return table;
}

const std::set<std::string>& pre2007_versions() {
    static const std::set<std::string> codes{"AC1009", "AC1012", "AC1014", "AC1015", "AC1018"};
    return codes;
}

std::string version_label(const std::string& code) {
    if (code.empty()) return "?";
    const auto found = version_labels().find(upper(code));
    // "ac1032" gives "AutoCAD 2018", while an unknown "ac9999" comes back in its own case.
    return found == version_labels().end() ? code : "AutoCAD " + found->second;
}

std::string base_name(const std::string& path) { return utf8_from_path(path_from_utf8(path).filename()); }

std::string read_failure_title(const std::string& path) { return "DWG を読めませんでした (" + base_name(path) + ")。"; }

std::string dwg_file_version(const std::string& path) {
    std::ifstream in(path_from_utf8(path), std::ios::binary);
    char head[6] = {};
    in.read(head, sizeof head);
    // gcount() is 0 when the file did not open and below six for a short file, so no padding zeros
    // reach the result.
    const std::string bytes(head, static_cast<size_t>(in.gcount()));
    return bytes.rfind("AC", 0) == 0 ? bytes : std::string();
}

std::string precheck_dwg(const std::string& path) {
    const fs::path file = path_from_utf8(path);
    std::error_code error;
    // With the error_code overload an unreachable path gives false instead of throwing a
    // filesystem_error.
    if (!fs::is_regular_file(file, error)) {
        throw DwgFileError("DWG が見つかりません: " + path,
                           "ファイルが見つかりません (移動・削除されたか、ネットワークの場所に届きません)。", path);
    }
    const auto size = fs::file_size(file, error);
    std::string head;
    // Size, opening and reading share one error variable, so the first failure reaches the single
    // throw below.
    if (!error) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            error = std::make_error_code(std::errc::permission_denied);
        } else {
            char bytes[6] = {};
            in.read(bytes, sizeof bytes);
            // Only bad() counts: a file under six bytes sets eof and fail, yet its bytes are still
            // judged below.
            if (in.bad()) error = std::make_error_code(std::errc::io_error);
            head.assign(bytes, static_cast<size_t>(in.gcount()));
        }
    }
    if (error) {
        throw read_failure<DwgFileError>(
            path, "ファイルを開けませんでした (ほかのアプリで開いている・アクセス権がない など)。", error.message());
    }
    if (size == 0) {
        DwgFileError plain = read_failure<DwgFileError>(
            path, "ファイルが空です (0 バイト)。保存やコピーの途中で壊れた可能性があります。", "");
        // The message is built without a detail line, and "0 bytes" travels only in the
        // exception's detail.
        throw DwgFileError(plain.what(), plain.summary, "0 bytes");
    }
    // Only "AC" is tested, not the digits, so a caller must cope with a code the tables do not
    // know.
    if (head.rfind("AC", 0) != 0) {
        const std::string shown = "先頭 " + bytes_text(head);
        throw read_failure<DwgFileError>(
            path, "DWG ファイルではありません (ファイルの先頭が DWG の形式ではありません)。", "head=" + bytes_text(head),
            &shown);
    }
    return head;
}

} // namespace pelmio
