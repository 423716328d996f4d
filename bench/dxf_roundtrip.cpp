// dxf_roundtrip IN.dxf OUT.dxf: loads IN (recovering when the plain read
// fails), writes it to OUT in its own version, re-reads OUT and compares
// every object's tags. Exit 0 when equal, 1 when different, 2 when IN cannot
// be read.
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>

#include "dxf/doc_compare.h"
#include "dxf/errors.h"
#include "dxf/loader.h"
#include "dxf/writer.h"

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
    if (argc != 3) {
        std::cerr << "usage: dxf_roundtrip IN.dxf OUT.dxf\n";
        return 2;
    }
    auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<Document> doc;
    try {
        doc = read_file(argv[1]);
    } catch (const std::exception& e) {
        std::cout << "plain read failed (" << e.what() << "); recovering\n";
        try {
            RecoverResult r = recover(argv[1]);
            std::cout << "recovered with " << r.fixes.size() << " fixes\n";
            doc = std::move(r.doc);
        } catch (const std::exception& e2) {
            std::cerr << "cannot read " << argv[1] << ": " << e2.what() << "\n";
            return 2;
        }
    }
    double load = seconds_since(t0);
    auto t1 = std::chrono::steady_clock::now();
    try {
        saveas(*doc, argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "cannot write " << argv[2] << ": " << e.what() << "\n";
        return 1;
    }
    double write = seconds_since(t1);
    auto t2 = std::chrono::steady_clock::now();
    std::unique_ptr<Document> again;
    try {
        again = read_file(argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "cannot re-read " << argv[2] << ": " << e.what() << "\n";
        return 1;
    }
    double reread = seconds_since(t2);
    std::printf("entities %zu  load %.3f s  write %.3f s  re-read %.3f s\n", entity_count(*doc), load, write, reread);
    auto diffs = compare_documents(*doc, *again);
    for (const std::string& d : diffs) std::cout << "  " << d << "\n";
    return diffs.empty() ? 0 : 1;
}
