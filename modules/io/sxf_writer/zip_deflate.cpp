/*
 * Packs one member, given as pieces in order, into a complete ZIP archive held in memory. The CRC
 * and total size are taken in a first pass and the data is then compressed, because the local
 * header goes in front of the data and already states all three figures. Local header, name,
 * packed data, central entry and end record are then appended in that order. Every failure is
 * thrown as std::runtime_error.
 */
#include "modules/io/sxf_writer/zip_deflate.h"

#include <algorithm>
#include <stdexcept>

#include <QDateTime>
#include <zlib.h>

namespace pelmio::sxf_writer {

namespace {

// Low byte first, as ZIP stores its numbers, whatever the host's byte order: 0x0800 becomes 00 08.
void put16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, unsigned long v) {
    put16(out, static_cast<unsigned>(v & 0xFFFF));
    put16(out, static_cast<unsigned>((v >> 16) & 0xFFFF));
}

/// Raw deflate (no zlib header), as ZIP's method 8 stores it, of the pieces in order.
std::string deflate_raw(const std::vector<std::string>& pieces) {
    z_stream zs{};
    // The negative window size makes zlib leave out its own header and checksum; ZIP carries the
    // CRC in its headers instead.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("圧縮を始められません");
    std::string out;
    char buf[1 << 16];
    int rc = Z_OK;
    // One round more than there are pieces: the extra one adds no input and only finishes the
    // stream, so an empty list still gives a valid stream.
    for (std::size_t i = 0; i <= pieces.size(); ++i) {
        const bool last = i == pieces.size();
        if (!last) {
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pieces[i].data()));
            zs.avail_in = static_cast<uInt>(pieces[i].size());
        }
        // A full buffer may mean that more output is waiting, so the piece is done only when room
        // is left over.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buf);
            zs.avail_out = sizeof buf;
            rc = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_ERROR) break;
            out.append(buf, sizeof buf - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("圧縮に失敗しました");
    return out;
}

/// The fields a local header and a central entry share, from "version needed" on.
struct EntryFields {
    unsigned dos_time, dos_date;
    unsigned long crc, packed, size;
    // A reference, so the name must outlive this object.
    const std::string& name;
    void put(std::string& out) const {
        constexpr unsigned UTF8_NAME = 0x0800, DEFLATE = 8, VERSION = 20;
        put16(out, VERSION);
        put16(out, UTF8_NAME);
        put16(out, DEFLATE);
        put16(out, dos_time);
        put16(out, dos_date);
        put32(out, crc);
        put32(out, packed);
        put32(out, size);
        put16(out, static_cast<unsigned>(name.size()));
        put16(out, 0);
    }
};

} // namespace

std::string zip_one_member(const std::string& member_name, const std::vector<std::string>& content) {
    std::size_t size = 0;
    unsigned long crc = crc32(0L, Z_NULL, 0);
    for (const std::string& piece : content) {
        size += piece.size();
        crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
    }
    // without ZIP64 every size and offset must fit 32 bits
    if (size >= 0xFFFFFFFFull) throw std::runtime_error("4 GB を超えるファイルは梱包できません");
    const std::string packed = deflate_raw(content);
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    // Seconds are halved to fit five bits: 13:45:31 gives 26624 + 1440 + 15 = 28079.
    const unsigned dos_time = static_cast<unsigned>((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    // Years count from 1980; an earlier clock is clamped, as the difference would turn negative.
    const unsigned dos_date = static_cast<unsigned>(((std::max(d.year(), 1980) - 1980) << 9) | (d.month() << 5) | d.day());
    const EntryFields fields{dos_time, dos_date, crc, packed.size(), size, member_name};

    std::string out;
    out.reserve(packed.size() + 2 * member_name.size() + 128);
    put32(out, 0x04034b50);
    fields.put(out);
    out += member_name;
    out += packed;

    const std::size_t central_at = out.size();
    put32(out, 0x02014b50);
    put16(out, 20); // made by
    fields.put(out);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put32(out, 0);
    // Offset of the local header, which starts the archive.
    put32(out, 0);
    out += member_name;
    const std::size_t central_size = out.size() - central_at;
    if (central_at >= 0xFFFFFFFFull) throw std::runtime_error("4 GB を超えるファイルは梱包できません");

    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, 1);
    put16(out, 1);
    put32(out, central_size);
    put32(out, central_at);
    put16(out, 0);
    return out;
}

} // namespace pelmio::sxf_writer
