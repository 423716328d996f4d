// dxf_roundtrip [--tags] IN.dxf OUT.dxf: loads IN (recovering when the plain
// read fails), writes it to OUT in its own version, re-reads OUT and compares
// every object's tags. With --tags the tags of IN itself (as recovered, when
// it needed recovery) are compared with those of OUT, so that what the writer
// adds or drops on every save shows too. Exit 0 when equal, 1 when different,
// 2 when IN cannot be read.
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>

#include "dxf/document/doc_compare.h"
#include "dxf/document/loader.h"
#include "dxf/document/tag_compare.h"
#include "dxf/document/writer.h"
#include "dxf/errors.h"
#include "dxf/io/recover.h"

using namespace pelmio::dxf;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::size_t entity_count(const Document& doc) {
    std::size_t n = 0;
    for (const BlockLayoutPtr& b : doc.blocks()) n += b->size();
    return n;
}

} // namespace

int main(int argc, char** argv) {
    const bool tags = argc == 4 && std::string_view(argv[1]) == "--tags";
    if (argc != 3 && !tags) {
        std::cerr << "usage: dxf_roundtrip [--tags] IN.dxf OUT.dxf\n";
        return 2;
    }
    const char* in = argv[argc - 2];
    const char* out = argv[argc - 1];
    auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<Document> doc;
    bool recovered = false;
    try {
        doc = read_file(in);
    } catch (const std::exception& e) {
        std::cout << "plain read failed (" << e.what() << "); recovering\n";
        recovered = true;
        try {
            RecoverResult r = recover(in);
            std::cout << "recovered with " << r.fixes.size() << " fixes\n";
            doc = std::move(r.doc);
        } catch (const std::exception& e2) {
            std::cerr << "cannot read " << in << ": " << e2.what() << "\n";
            return 2;
        }
    }
    double load = seconds_since(t0);
    auto t1 = std::chrono::steady_clock::now();
    try {
        saveas(*doc, out);
    } catch (const std::exception& e) {
        std::cerr << "cannot write " << out << ": " << e.what() << "\n";
        return 1;
    }
    double write = seconds_since(t1);
    auto t2 = std::chrono::steady_clock::now();
    std::unique_ptr<Document> again;
    try {
        again = read_file(out);
    } catch (const std::exception& e) {
        std::cerr << "cannot re-read " << out << ": " << e.what() << "\n";
        return 1;
    }
    double reread = seconds_since(t2);
    std::printf("entities %zu  load %.3f s  write %.3f s  re-read %.3f s\n", entity_count(*doc), load, write, reread);
    if (tags) {
        const std::string original = read_file_bytes(in);
        const Tags before = recovered ? recover_tags(original).tags : loader_tags(original);
        std::size_t faults = 0;
        for (const TagDifference& d : compare_tag_streams(before, loader_tags(read_file_bytes(out)))) {
            const bool repaired = named_in_repair_notes(d, doc->load_notes());
            faults += repaired ? 0 : 1;
            std::cout << (repaired ? "  repaired: " : "  ") << d.describe() << "\n";
        }
        std::printf("%zu tag differences besides the noted repairs\n", faults);
        return faults == 0 ? 0 : 1;
    }
    auto diffs = compare_documents(*doc, *again);
    for (const std::string& d : diffs) std::cout << "  " << d << "\n";
    return diffs.empty() ? 0 : 1;
}
