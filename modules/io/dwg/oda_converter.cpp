/*
 * Drives ODA File Converter as a child process, to turn a DWG into DXF and a drawing into DWG.
 * Both directions take the same path: a work folder gets "in" and "out", the input goes into "in"
 * under a fixed name, run_oda starts the program with a filtered environment, and success needs
 * both a good process result and content in the expected output file. When a run yields no usable
 * output, oda_detail gathers what the converter left behind into one line for the exception. A
 * read hands its work folder to the caller inside the DwgConversion, while an export publishes its
 * result through safe_write.
 */
#include "modules/io/dwg/oda_converter.h"

#include "modules/io/dwg/ascii_case.h"
#include "modules/io/dwg/dwg_versions.h"
#include "modules/io/files/file_steps.h"

#include <QProcessEnvironment>
#include <QString>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace pelmio {

namespace {

using dwg_detail::upper;

// Cuts UTF-8 text to at most `count` characters.
std::string cut_chars(const std::string& text, size_t count) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut never
        // splits one. "図面A" cut to 2 stops at byte 6, where the third character starts.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == count) return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

// Makes the "in" and "out" folders of one ODA run.
void make_in_out(const ConversionFolder& folder) {
    fs::create_directory(path_from_utf8(folder.file("in")));
    fs::create_directory(path_from_utf8(folder.file("out")));
}

// Condenses one log into a single line. Directory order is unspecified, so the paths are sorted
// and the first is taken; no log, or a folder that cannot be listed, gives an empty string.
std::string err_log_text(const std::string& out_folder) {
    std::vector<fs::path> logs;
    std::error_code error;
    for (fs::directory_iterator it(path_from_utf8(out_folder), error), end; !error && it != end; it.increment(error)) {
        const std::string name = upper(utf8_from_path(it->path().filename()));
        // The length test keeps size() - 4 from wrapping around on names shorter than the suffix.
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".ERR") == 0) logs.push_back(it->path());
    }
    if (logs.empty()) return {};
    std::sort(logs.begin(), logs.end());
    std::ifstream in(logs.front(), std::ios::binary);
    std::string bytes(1000, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    std::string text = decode_stream(bytes);
    // Quoted parts are removed first, then the lines are joined, then blanks before a colon closed
    // up: 'Error in "a.dwg" : bad' followed by 'code 5' becomes 'Error in: bad code 5'.
    text = std::regex_replace(text, std::regex("\"[^\"]*\""), "");
    std::string joined;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        line = trimmed(line);
        if (!line.empty()) joined += (joined.empty() ? "" : " ") + line;
    }
    joined = std::regex_replace(joined, std::regex("[ \t]+:"), ":");
    return cut_chars(joined, 240);
}

} // namespace

std::vector<std::string> oda_child_env(const std::optional<std::vector<std::string>>& environment) {
    std::vector<std::string> source;
    // A given but empty list counts as given: the child then gets no variables rather than ours.
    if (environment) {
        source = *environment;
    } else {
        for (const QString& entry : QProcessEnvironment::systemEnvironment().toStringList()) {
            source.push_back(entry.toStdString());
        }
    }
    std::vector<std::string> kept;
    for (std::string& entry : source) {
        // Only the part before the first "=" is compared, so "QT_PLUGIN_PATH=/x" is dropped while
        // "QTDIR=/x" and "A=QT_" stay.
        const std::string name = upper(entry.substr(0, entry.find('=')));
        if (name.rfind("QT_", 0) == 0 || name.rfind("QML", 0) == 0) continue;
        kept.push_back(std::move(entry));
    }
    return kept;
}

ProcessResult run_oda(const ConverterCommand& converter, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds timeout, const CancelTest& cancel) {
    std::vector<std::string> command = converter;
    // The converter command may be several words; its own come first and the arguments follow.
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_converter(command, timeout, cancel, oda_child_env());
}

std::string oda_detail(const ProcessResult& run, const std::string& out_folder) {
    // The exit text always leads; standard error and the log are added only when they have text,
    // parted by " / ".
    std::vector<std::string> pieces{exit_text(run.exit_code, run.signal)};
    const std::string err_line = cut_chars(first_line(decode_stream(run.std_err)), 200);
    if (!err_line.empty()) pieces.push_back(err_line);
    const std::string log = err_log_text(out_folder);
    if (!log.empty()) pieces.push_back(log);
    std::string detail;
    for (const std::string& piece : pieces) detail += (detail.empty() ? "" : " / ") + piece;
    return detail;
}

DwgConversion oda_readfile(const std::string& dwg, const ConverterCommand& converter,
                           std::chrono::milliseconds timeout, const CancelTest& cancel) {
    // Runs before the work folder is made, so a bad file costs neither a copy nor a converter
    // start.
    const std::string source_version = precheck_dwg(dwg);
    // The folder belongs to the returned conversion because dxf_path points into it.
    DwgConversion conversion{ConversionFolder("pelmio_oda_"), {}, {}};
    make_in_out(conversion.folder);
    const std::string in = conversion.folder.file("in");
    const std::string out = conversion.folder.file("out");
    std::error_code error;
    fs::copy_file(path_from_utf8(dwg), path_from_utf8(in + "/source.dwg"), error);
    if (error) {
        // A failed copy is a fault of the file, hence DwgFileError, which the read plan does not
        // retry with another converter.
        throw read_failure<DwgFileError>(
            dwg, "ファイルを読み取れませんでした (ほかのアプリで開いている・アクセス権がない など)。", error.message());
    }
    const auto name = oda_version_names().find(source_version);
    // "AC1015" asks for "ACAD2000"; a code outside the table asks for "ACAD2018", the newest name
    // there.
    const std::string version = name == oda_version_names().end() ? "ACAD2018" : name->second;
    const ProcessResult run = run_oda(converter, {in, out, version, "DXF", "0", "0", "source.dwg"}, timeout, cancel);
    // Start failure and time-out are told apart before the output is looked at, since each has a
    // clearer cause to report. A cancel never gets here: run_oda throws DwgCancelled.
    if (run.outcome == ProcessOutcome::FailedToStart) {
        throw read_failure(dwg, "ODA File Converter を起動できません。",
                           converter_text(converter) + ": " + run.start_error);
    }
    if (run.outcome == ProcessOutcome::TimedOut) {
        const std::string seconds = seconds_text(timeout);
        throw read_failure(dwg, "ODA File Converter が " + seconds + " 秒で終わりませんでした (止まったため終了させました)。",
                           "時間切れ " + seconds + " 秒");
    }
    conversion.dxf_path = out + "/source.dxf";
    // The exit code alone is not enough: a run that ends well but leaves no DXF is a failure too.
    if (!run.succeeded() || !has_content(path_from_utf8(conversion.dxf_path))) {
        throw read_failure(dwg,
                           "ODA File Converter が変換結果を出しませんでした。DWG "
                           "が壊れているか、対応していない版の可能性があります。",
                           oda_detail(run, out));
    }
    conversion.info["src_version"] = source_version;
    conversion.info["converter"] = converter_text(converter);
    // read_conversion compares this value with "acadsharp"; "oda" makes it skip sanitize and let
    // the DXF name its own code page.
    conversion.info["reader"] = std::string("oda");
    return conversion;
}

std::string system_ansi_codepage() {
#ifdef _WIN32
    const unsigned acp = GetACP();
    // 932 gives "ANSI_932"; a system set to 65001 (UTF-8) gives an empty string, and the export
    // then leaves the DXF's value alone.
    if (acp == 874 || acp == 932 || acp == 936 || acp == 949 || acp == 950 || (acp >= 1250 && acp <= 1258)) {
        return "ANSI_" + std::to_string(acp);
    }
#endif
    return {};
}

bool set_dxf_codepage(const std::string& dxf_path, const std::string& codepage) {
    const fs::path path = path_from_utf8(dxf_path);
    std::string bytes;
    {
        // Binary mode keeps CR LF pairs as they are, and the inner scope closes the reader before
        // the file is opened for writing.
        std::ifstream in(path, std::ios::binary);
        if (!in) throw fs::filesystem_error("open", path, std::make_error_code(std::errc::no_such_file_or_directory));
        std::ostringstream buffer;
        buffer << in.rdbuf();
        bytes = buffer.str();
    }
    // Each line as [start, end) of its text, without its line end.
    struct Line { size_t start, end; };
    std::vector<Line> lines;
    for (size_t start = 0; start < bytes.size();) {
        size_t next = bytes.find('\n', start);
        const size_t stop = next == std::string::npos ? bytes.size() : next;
        size_t end = stop;
        // For "9\r\n$DWGCODEPAGE" the first line is [0, 1) and the next starts at 3; the CR stays
        // outside the range and so survives the replacement.
        if (end > start && bytes[end - 1] == '\r') --end;
        lines.push_back({start, end});
        start = next == std::string::npos ? bytes.size() : next + 1;
    }
    // The name must be followed by a group code line and a value line. Writing i + 2 on the left
    // avoids the wrap-around of size() - 2 on a very short file.
    for (size_t i = 0; i + 2 < lines.size(); ++i) {
        if (trimmed(std::string_view(bytes).substr(lines[i].start, lines[i].end - lines[i].start)) != "$DWGCODEPAGE") {
            continue;
        }
        std::string_view code = std::string_view(bytes).substr(lines[i + 1].start, lines[i + 1].end - lines[i + 1].start);
        while (!code.empty() && (code.front() == ' ' || code.front() == '\t')) code.remove_prefix(1);
        // Group codes may be padded, as in "  3". A name not followed by code 3 is passed over and
        // the search goes on.
        if (code != "3") continue;
        // A replacement of another length shifts the later offsets in lines, so the function
        // writes and returns after this one.
        bytes.replace(lines[i + 2].start, lines[i + 2].end - lines[i + 2].start, codepage);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
        out.close();
        // Checked after close(), so that a failure to flush the last buffered bytes is seen as
        // well.
        if (!out) throw fs::filesystem_error("write", path, std::make_error_code(std::errc::io_error));
        return true;
    }
    return false;
}

std::string dwg_export_version(const DwgInfo& info, const std::string& drawing_version) {
    const auto found = info.find("src_version");
    if (found != info.end()) {
        // An entry that is absent, not text or not in the table falls through to the drawing's own
        // version, which is returned as given.
        if (const auto* text = std::get_if<std::string>(&found->second)) {
            const std::string code = upper(*text);
            if (oda_version_names().count(code)) return code;
        }
    }
    return drawing_version;
}

std::string oda_export_dwg(const DwgExportRequest& request, const std::string& target_text,
                           const ConverterCommand& converter, SaveResult* result) {
    std::string code = upper(!request.version.empty()           ? request.version
                             : !request.drawing_version.empty() ? request.drawing_version
                                                                : std::string("AC1032"));
    // An unknown code, even one asked for explicitly, becomes AC1032 rather than the drawing's
    // version; at() below therefore cannot throw.
    if (!oda_version_names().count(code)) code = "AC1032";
    const std::string version_name = oda_version_names().at(code);

    std::error_code error;
    // A bare "a.dwg" has an empty parent path, which would fail the folder check below; the
    // absolute path gives it a real one.
    fs::path target = fs::absolute(path_from_utf8(target_text), error);
    if (error) target = path_from_utf8(target_text);
    target = target.lexically_normal();
    const std::string target_s = utf8_from_path(target);
    const std::string folder = utf8_from_path(target.parent_path());
    // Tested before the drawing is written and converted, so a wrong folder is reported at once.
    if (!fs::is_directory(target.parent_path(), error)) {
        throw DwgConvertError("保存先のフォルダがありません: " + folder, "保存先のフォルダがありません。", folder);
    }
    const std::string head = "DWG に書き出せませんでした (" + base_name(target_s) + ")。";
    // Shows the detail in the message as well as in the exception; the time-out below builds its
    // error itself, as its summary already names the seconds.
    const auto failure = [&](const std::string& summary, const std::string& detail) {
        return DwgConvertError(head + "\n" + summary + "\n\n詳細: " + detail, summary, detail);
    };

    ConversionFolder work("pelmio_oda_");
    make_in_out(work);
    const std::string in = work.file("in");
    const std::string out = work.file("out");
    const std::string dxf = in + "/drawing.dxf";
    request.write_dxf(dxf);
    // The code page is set only when a newer drawing goes to an older DWG: AC1032 to AC1015 sets
    // it, AC1018 to AC1015 does not. An empty drawing version counts as newer.
    const bool drawing_pre2007 = pre2007_versions().count(upper(request.drawing_version)) > 0;
    if (pre2007_versions().count(code) && !drawing_pre2007) {
        // Without the system's code page, Japanese layer names come out garbled.
        const std::string codepage = system_ansi_codepage();
        // The result is ignored: a DXF without the variable is converted unchanged.
        if (!codepage.empty()) set_dxf_codepage(dxf, codepage);
    }

    const ProcessResult run =
        run_oda(converter, {in, out, version_name, "DWG", "0", "0", "drawing.dxf"}, request.timeout, request.cancel);
    if (run.outcome == ProcessOutcome::TimedOut) {
        const std::string seconds = seconds_text(request.timeout);
        const std::string summary =
            "ODA File Converter が " + seconds + " 秒で終わりませんでした (止まったため終了させました)。";
        throw DwgConvertError(head + "\n" + summary, summary, "時間切れ " + seconds + " 秒");
    }
    if (run.outcome == ProcessOutcome::FailedToStart) {
        throw failure("ODA File Converter を起動できません。", run.start_error);
    }
    const fs::path dwg = path_from_utf8(out + "/drawing.dwg");
    if (!run.succeeded() || !has_content(dwg)) {
        throw failure("ODA File Converter が DWG を出力しませんでした。", oda_detail(run, out));
    }

    SaveResult saved;
    try {
        // The converter's output is copied to the path safe_write supplies, not straight onto the
        // target; overwrite_existing lets the copy succeed when that path already exists.
        saved = safe_write(target_s, [&](const std::string& part) {
            fs::copy_file(dwg, path_from_utf8(part), fs::copy_options::overwrite_existing);
        }, request.make_bak);
    } catch (const SaveError& e) {
        // A SaveError knows where the old contents now lie, so the message gives that place; the
        // general handler below says the original is unchanged.
        throw failure("保存先に書き込めませんでした。元のファイルの中身は " + e.original_at + " に残っています。",
                      e.what());
    } catch (const std::exception& e) {
        throw failure("保存先に書き込めませんでした (ほかのアプリで開いている・読み取り専用・アクセス権がない "
                      "など)。元のファイルは変更していません。",
                      e.what());
    }
    // Reached only after a successful save, so on a throw the caller's result keeps its old value.
    if (result) *result = saved;
    // The code is read back from the saved file, so the caller learns what was really written; the
    // requested code stands in when none can be read.
    const std::string written = dwg_file_version(target_s);
    return written.empty() ? code : written;
}

} // namespace pelmio
