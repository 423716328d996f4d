#pragma once
// Pages an attacker would write, made small on the spot: a content stream
// that inflates a thousandfold twice over, q and clip nests a hundred
// thousand deep, and one path of long random segments across an A1 sheet.
// Each file is a few kilobytes; what it asks of the reader is not.
#include <zlib.h>

#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>

#include "tests/modules/pdf/pdf_backend/pdf_builder.h"

namespace pelmio::test {

/// A1 landscape in points.
inline constexpr double A1_W = 2383.94, A1_H = 1683.78;

/// `bytes` of `unit` repeated, deflated as a stream without keeping them all.
inline std::string deflate_repeated(const std::string& unit, std::size_t bytes) {
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit");
    std::string block;
    while (block.size() < (1u << 16)) block += unit;
    std::string out;
    char buffer[1 << 15];
    std::size_t left = bytes;
    int flush = Z_NO_FLUSH;
    do {
        const std::size_t take = std::min(left, block.size());
        left -= take;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef*>(block.data());
        z.avail_in = static_cast<uInt>(take);
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

/// `data` deflated once more.
inline std::string deflate_once(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("compress2");
    out.resize(size);
    return out;
}

/// A page whose content stream inflates to `inflated` bytes of short
/// strokes, deflated twice so that the file stays a few kilobytes.
inline std::string bomb_pdf(std::size_t inflated) {
    const std::string twice = deflate_once(deflate_repeated("1 1 m 2 2 l S\n", inflated));
    PdfBuilder pdf;
    const int stream = pdf.add("<< /Length " + std::to_string(twice.size()) +
                               " /Filter [/FlateDecode /FlateDecode] >>\nstream\n" + twice + "\nendstream");
    pdf.add_page_entries("/MediaBox [0 0 595 842] /Contents " + std::to_string(stream) + " 0 R");
    return pdf.bytes();
}

/// A page of `depth` nested `q … W n` clips around one line, deflated.
inline std::string clip_nest_pdf(int depth, bool with_q = true) {
    std::string content;
    const std::string step = with_q ? "q 10 10 500 500 re W n\n" : "10 10 500 500 re W n\n";
    content.reserve(static_cast<std::size_t>(depth) * step.size() + 64);
    for (int i = 0; i < depth; ++i) content += step;
    content += "20 20 m 400 400 l S\n";
    if (with_q)
        for (int i = 0; i < depth; ++i) content += "Q\n";
    const std::string packed = deflate_once(content);
    PdfBuilder pdf;
    const int stream = pdf.add("<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n" +
                               packed + "\nendstream");
    pdf.add_page_entries("/MediaBox [0 0 595 842] /Contents " + std::to_string(stream) + " 0 R");
    return pdf.bytes();
}

/// The content of one path of `segments` random segments across an A1 sheet,
/// each its own subpath, most of them long.
inline std::string random_segments_content(int segments, unsigned seed = 105) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> x(0, A1_W), y(0, A1_H);
    std::string s = "0.2 w\n";
    s.reserve(static_cast<std::size_t>(segments) * 40);
    char line[96];
    for (int i = 0; i < segments; ++i) {
        std::snprintf(line, sizeof line, "%.2f %.2f m %.2f %.2f l\n", x(rng), y(rng), x(rng), y(rng));
        s += line;
    }
    return s + "S\n";
}

/// The random-segment page, deflated: about 5 MB of content in a few MB of file.
inline std::string random_segments_pdf(int segments, unsigned seed = 105) {
    const std::string packed = deflate_once(random_segments_content(segments, seed));
    PdfBuilder pdf;
    const int stream = pdf.add("<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n" +
                               packed + "\nendstream");
    char box[96];
    std::snprintf(box, sizeof box, "/MediaBox [0 0 %.2f %.2f]", A1_W, A1_H);
    pdf.add_page_entries(std::string(box) + " /Contents " + std::to_string(stream) + " 0 R");
    return pdf.bytes();
}

} // namespace pelmio::test
