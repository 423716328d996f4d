/*
 * Turns what a converter process leaves behind, its output bytes, exit code and signal, into text
 * and fields that can be shown or stored. decode_stream() makes the bytes readable, after which
 * first_line(), parse_ok_line() or exception_from_text() can pick out the part that matters.
 * exit_text() and explain_failure() both consult crash_text(), so they agree on which exit codes
 * count as a crash. No results are kept between calls.
 */
#include "modules/io/dwg/dwg_output.h"

#include "modules/io/dwg/ascii_case.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <csignal>

namespace pelmio {

namespace {

struct CrashCode {
    std::uint32_t code;
    const char* text;
};

// crash_text() compares against these values exactly. A code added here is named in exit_text()
// and also makes explain_failure() report a crash when no exception name is known.
constexpr CrashCode CRASH_CODES[] = {
    {0xE0434352u, ".NET の未処理例外"}, {0xC0000005u, "アクセス違反"}, {0xC00000FDu, "スタックあふれ"},
    {0xC0000409u, "スタック破損"},     {0xC0000017u, "メモリ不足"},
};

using dwg_detail::lower;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

} // namespace

std::string trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string first_line(std::string_view text) {
    size_t start = 0;
    while (start <= text.size()) {
        // Without a further line end, find() gives npos, which min() cuts to the text size, so the
        // last line is handled too; start then passes the size and ends the loop.
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = trimmed(text.substr(start, end - start));
        if (!line.empty()) return line;
        start = end + 1;
    }
    return {};
}

std::string decode_stream(std::string_view bytes) {
    if (bytes.empty()) return {};
    const QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // Converting to QString is what runs the decoder, so hasError() means something only
        // afterwards. The decoded text itself is not needed: valid input is returned byte for
        // byte. With the Stateless flag, a sequence cut off at the end counts as an error.
        const QString text = utf8.decode(data);
        if (!utf8.hasError()) return std::string(bytes);
    }
    {
        QStringDecoder cp932("Shift_JIS", QStringDecoder::Flag::Stateless);
        if (cp932.isValid()) {
            const QString text = cp932.decode(data);
            if (!cp932.hasError()) return text.toStdString();
        }
    }
    return QString::fromUtf8(data).toStdString();
}

DwgInfo parse_ok_line(std::string_view line) {
    DwgInfo fields;
    bool first = true;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
        size_t end = pos;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
        if (end == pos) break;
        const std::string_view word = line.substr(pos, end - pos);
        pos = end;
        if (first) {
            first = false;
            continue;
        }
        const size_t eq = word.find('=');
        if (eq == std::string_view::npos) continue;
        std::string key(word.substr(0, eq));
        const std::string_view value = word.substr(eq + 1);
        if (key == "src") key = "src_version";
        else if (key == "out") key = "out_version";
        long long number = 0;
        const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
        // The whole value must be a number that fits: "5951" is stored as an integer, while
        // "AC1015", "12mm", an empty value or one too large for long long stays text. A repeated
        // key overwrites the earlier field.
        if (ec == std::errc() && ptr == value.data() + value.size() && !value.empty()) {
            fields[key] = number;
        } else {
            fields[key] = std::string(value);
        }
    }
    return fields;
}

std::optional<NamedException> exception_from_text(std::string_view text) {
    static const std::regex pattern(
        R"((?:[A-Za-z_][A-Za-z0-9_]*\.)*([A-Za-z_][A-Za-z0-9_]*(?:Exception|Error))[ \t]*:[ \t]*(.*))");
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line(text.substr(start, end - start));
        std::smatch match;
        // The name may stand anywhere in the line, and its namespace is dropped:
        // "System.IO.IOException: denied" gives "IOException" and "denied". explain_failure()
        // compares such bare names.
        if (std::regex_search(line, match, pattern)) {
            return NamedException{match[1].str(), trimmed(match[2].str())};
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::string crash_text(long long exit_code, int signal) {
    if (signal != 0) {
#ifndef _WIN32
        if (signal == SIGSEGV || signal == SIGBUS) return "アクセス違反";
        if (signal == SIGABRT) return "異常終了";
#endif
        return {};
    }
    // An exit code held as a negative number still matches: -1073741819 has the low 32 bits
    // 0xC0000005.
    const auto low = static_cast<std::uint32_t>(static_cast<unsigned long long>(exit_code) & 0xFFFFFFFFull);
    for (const CrashCode& crash : CRASH_CODES) {
        if (crash.code == low) return crash.text;
    }
    return {};
}

std::string exit_text(long long exit_code, int signal) {
    const std::string crash = crash_text(exit_code, signal);
    if (signal != 0) return "signal " + std::to_string(signal) + (crash.empty() ? "" : " = " + crash);
    if (!crash.empty()) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X",
                      static_cast<unsigned>(static_cast<unsigned long long>(exit_code) & 0xFFFFFFFFull));
        return std::string("exit 0x") + hex + " = " + crash;
    }
    return "exit " + std::to_string(exit_code);
}

std::string explain_failure(std::string_view name, std::string_view message, DwgPhase phase, long long exit_code,
                            int signal) {
    // The first test that applies decides, so the order matters. A failure while writing is
    // settled by the phase alone, before name and message are considered.
    if (phase == DwgPhase::Write) {
        return "変換した図面を一時フォルダに書き出せませんでした (ディスクの空き・アクセス権を確認してください)。";
    }
    const std::string low = lower(message);
    if (name == "FileNotFoundException" || name == "DirectoryNotFoundException") {
        return "ファイルが見つかりません (移動・削除されたか、ネットワークの場所に届きません)。";
    }
    if (name == "UnauthorizedAccessException" || name == "IOException" ||
        contains(low, "being used by another process") || contains(message, "使用中") ||
        contains(message, "アクセス")) {
        return "ファイルを読み取れませんでした (ほかのアプリで開いている・アクセス権がない・ネットワークが切れた など)。";
    }
    if (name == "OutOfMemoryException" || name == "InsufficientMemoryException") {
        return "メモリが足りません。ほかのアプリを閉じてから開き直してください。";
    }
    // These are loose substring tests, so they come after the exact exception names, which would
    // otherwise lose to a message that happens to contain "version".
    if (contains(name, "NotSupported") || contains(low, "not supported") || contains(low, "version")) {
        return "対応していない版の DWG です。";
    }
    // A crash with no exception named: the converter itself fell over.
    const bool signalled = signal != 0;
    // The signal is tested separately because crash_text() has no wording for some signals, yet
    // those end the converter abnormally as well.
    if (name.empty() && (signalled || !crash_text(exit_code).empty())) {
        return "変換器が異常終了しました。DWG が壊れているか、対応していない版の可能性があります。";
    }
    return "DWG が壊れているか、対応していない版の可能性があります。";
}

} // namespace pelmio
