/*
 * Turns a DWG into a DXF by running an external converter and judging its exit and its first
 * output line. read_dwg picks the command, pre-checks the drawing and makes the temporary folder
 * before convert_dwg_to_dxf starts the process. When the OK line carries the format "json", the
 * converter's output is a database instead of a DXF, and build_dxf_from_database writes the DXF
 * from it. Failures leave as exceptions, while a success collects its facts in one DwgInfo.
 */
#include "modules/io/dwg/dwg2dxf.h"

#include "core/base/log.h"
#include "dxf/document/writer.h"
#include "modules/io/dwg/dwg_database.h"
#include "modules/io/dwg/dwg_discovery.h"
#include "modules/io/dwg/dwg_versions.h"
#include "modules/io/files/file_steps.h"

#include <cmath>

namespace fs = std::filesystem;

namespace pelmio {

namespace {

// substr clamps to the text's length, so a text shorter than the head compares unequal instead of
// throwing.
bool starts_with(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

std::string absolute_text(const std::string& path) {
    // The error_code overload keeps a failed lookup from throwing; the path then goes on as it was
    // given.
    std::error_code error;
    const fs::path absolute = fs::absolute(path_from_utf8(path), error);
    return error ? path : utf8_from_path(absolute.lexically_normal());
}

// The first non-blank line that is not a stack frame ("at ...").
std::string first_message_line(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        // On the last line find returns npos, which min turns into the text's end; start then
        // lands one past it and the loop stops.
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = trimmed(text.substr(start, end - start));
        if (!line.empty() && !starts_with(line, "at ")) return line;
        start = end + 1;
    }
    return {};
}

} // namespace

DwgInfo build_dxf_from_database(const std::string& dwg, const std::string& database, const std::string& dxf) {
    DwgDatabaseBuild build;
    // Building and saving share one try, so a failure of either is logged and reaches the caller
    // as the same kind of read failure.
    try {
        build = build_dwg_document_file(database);
        dxf::saveas(*build.doc, path_from_utf8(dxf));
    } catch (const std::exception& e) {
        log_line("dwg", std::string("the drawing could not be built from the DWG reader's database: ") + e.what());
        throw read_failure(dwg, "DWG から読み取った内容を図面にできませんでした。", e.what());
    }
    DwgInfo info;
    info["out_version"] = dxf::version_code(build.doc->dxfversion());
    // These keys are set only when something was lost, so their absence means that nothing was
    // counted.
    if (!build.left_out.empty()) info["left_out"] = counts_text(build.left_out);
    if (!build.simplified.empty()) info["simplified"] = counts_text(build.simplified);
    const std::string note = dwg_build_note(build);
    if (!note.empty()) info["note"] = note;
    return info;
}

ProcessResult run_converter(const std::vector<std::string>& command, std::chrono::milliseconds timeout,
                            const CancelTest& cancel, std::optional<std::vector<std::string>> environment) {
    ProcessOptions options;
    options.timeout = timeout;
    options.cancel = cancel;
    options.poll = POLL_INTERVAL;
    options.environment = std::move(environment);
    ProcessResult result = run_process(command, options);
    // Only cancelling becomes an exception here. A failed start and a timeout stay in the result,
    // and the caller must check for them.
    if (result.outcome == ProcessOutcome::Cancelled) throw DwgCancelled();
    return result;
}

std::string seconds_text(std::chrono::milliseconds timeout) {
    // Rounds to the nearest second, halves upwards: 1500 ms reads "2" and 400 ms reads "0".
    return std::to_string(std::llround(static_cast<double>(timeout.count()) / 1000.0));
}

std::string converter_text(const ConverterCommand& converter) {
    std::string text;
    for (const std::string& word : converter) text += (text.empty() ? "" : " ") + word;
    return text;
}

DwgInfo convert_dwg_to_dxf(const std::string& dwg, const std::string& dxf, const ConverterCommand& converter,
                           std::chrono::milliseconds timeout, const CancelTest& cancel) {
    std::error_code error;
    if (!fs::is_regular_file(path_from_utf8(dwg), error)) {
        throw DwgFileError("DWG が見つかりません: " + dwg,
                           "ファイルが見つかりません (移動・削除されたか、ネットワークの場所に届きません)。", dwg);
    }
    // The order matters: the input path goes first, then the output path. Both are made absolute
    // so that they do not depend on a working directory.
    std::vector<std::string> command = converter;
    command.push_back(absolute_text(dwg));
    command.push_back(absolute_text(dxf));
    const ProcessResult run = run_converter(command, timeout, cancel);

    // The process outcome is settled before any output is read, because neither a failed start nor
    // a timeout leaves a finished reply to judge.
    if (run.outcome == ProcessOutcome::FailedToStart) {
        const std::string who = converter_text(converter);
        throw DwgConvertError("DWG 変換器を起動できません (" + who + "): " + run.start_error,
                              "DWG 変換器を起動できません。Pelmio を再インストールしてください。",
                              who + ": " + run.start_error);
    }
    if (run.outcome == ProcessOutcome::TimedOut) {
        const std::string seconds = seconds_text(timeout);
        throw read_failure(dwg,
                           "DWG の変換が " + seconds + " 秒で終わりませんでした (図面が大きすぎるか、変換器が止まりました)。",
                           "時間切れ " + seconds + " 秒・" + base_name(dwg));
    }

    const std::string out = decode_stream(run.std_out);
    const std::string err = decode_stream(run.std_err);
    const std::string first = first_line(out);
    // Success needs both a good exit and "OK " with its blank; an OK line from a process that then
    // failed is handled as a failure below.
    if (run.succeeded() && starts_with(first, "OK ")) {
        // The converter's word alone is not enough: an output file that is missing or empty still
        // counts as a failed read.
        if (!has_content(path_from_utf8(dxf))) {
            throw read_failure(dwg, "変換結果の DXF が生成されませんでした。",
                               "変換結果の DXF が生成されませんでした: " + base_name(dwg));
        }
        return parse_ok_line(first);
    }

    // Anything but WRITE_FAILED counts as the read phase, including a converter that ended without
    // printing a line.
    const DwgPhase phase = starts_with(first, "WRITE_FAILED") ? DwgPhase::Write : DwgPhase::Read;
    std::optional<NamedException> named;
    // An exception named in the status line takes precedence; the error stream is searched only
    // when that line yields none.
    if (starts_with(first, "READ_FAILED") || starts_with(first, "WRITE_FAILED")) named = exception_from_text(first);
    if (!named) named = exception_from_text(err);
    std::string reason;
    if (named) {
        reason = named->message.empty() ? named->name : named->name + ": " + named->message;
    } else {
        // The status line is put ahead of the error stream, so it becomes the reason unless it is
        // blank or a stack frame.
        reason = first_message_line(first + "\n" + err);
        if (reason.empty()) reason = "(出力なし)";
    }
    const std::string summary = explain_failure(named ? named->name : std::string(),
                                                named ? named->message : std::string(), phase, run.exit_code,
                                                run.signal);
    throw read_failure(dwg, summary, reason + " [" + exit_text(run.exit_code, run.signal) + "]");
}

DwgConversion read_dwg(const std::string& dwg, const ConverterCommand& converter, std::chrono::milliseconds timeout,
                       const CancelTest& cancel) {
    ConverterCommand command = converter;
    // Discovery runs only when the caller gave no command, and an empty result stops here, before
    // any folder is made.
    if (command.empty()) command = find_dwg2dxf();
    if (command.empty()) throw DwgConvertError(NO_CONVERTER_MSG);
    const std::string source_version = precheck_dwg(dwg);

    // The folder belongs to the conversion from the start, so an exception further down removes it
    // together with any partial output.
    DwgConversion conversion{ConversionFolder("pelmio_dwg_"), {}, {}};
    conversion.dxf_path = conversion.folder.file("converted.dxf");
    DwgInfo fields = convert_dwg_to_dxf(dwg, conversion.dxf_path, command, timeout, cancel);
    const auto format = fields.find("format");
    if (format != fields.end() && format->second == DwgValue(std::string("json"))) {
        // The converter handed over the drawing's database: the DXF is built from it here.
        const std::string database = conversion.folder.file("database.json");
        std::error_code error;
        // The JSON was written under the DXF's name. Moving it away frees that name for the real
        // DXF, so the build never reads and writes the same path.
        fs::rename(path_from_utf8(conversion.dxf_path), path_from_utf8(database), error);
        if (error) throw read_failure(dwg, "変換結果を一時フォルダで扱えませんでした。", error.message());
        fields.merge(build_dxf_from_database(dwg, database, conversion.dxf_path));
    }
    conversion.info = std::move(fields);
    // Set after the converter's fields are in place, so these values replace any of the same name.
    // Without a pre-checked version, whatever the converter reported stays.
    if (!source_version.empty()) conversion.info["src_version"] = source_version;
    conversion.info["converter"] = converter_text(command);
    conversion.info["reader"] = std::string("acadsharp");
    return conversion;
}

} // namespace pelmio
