// What load_dxf makes of drawing files, as text, for comparing two builds of
// the reader: a change that is meant to be faster only must give the same
// dump for every file (the document as written, its notes, read types,
// blocks with their entities in order, or the error of a file that fails).
//
// The library's own read of each file is dumped too (strict, in the
// encoding the file names), whose errors name the line where reading stopped.
//
// Usage: read_dump [--stretch BYTES] OUT_DIR FILE...  writes
// OUT_DIR/<file path with / as _>.txt for each file; then `diff -r` two such
// folders. --stretch cuts the ENTITIES section into stretches of about BYTES
// for reading on several threads (0: one thread), so that small files take
// that way too.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/base/user_error.h"
#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/model/entity.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "modules/io/dxf_load/write_rules.h"

namespace {

using namespace pelmio;

void dump_document(dxf::Document& doc, std::ostream& o) {
    o << "version " << static_cast<int>(doc.dxfversion()) << " encoding " << doc.encoding() << " objects "
      << doc.handle_count() << " next handle " << doc.entitydb().next_handle() << "\n";
    for (const std::string& n : doc.load_notes()) o << "note " << n << "\n";
    for (const std::string& t : doc.types_read()) o << "type " << t << "\n";
    for (const auto& b : doc.blocks().all()) {
        o << "block " << b->name() << "\n";
        for (const auto& e : *b) {
            o << " " << e->dxftype() << " " << e->handle() << " owner " << e->owner() << " layer " << e->layer() << "\n";
        }
    }
    try {
        o << dxf::write_string(doc);
    } catch (const std::exception& e) {
        o << "write failed: " << e.what() << "\n";
    }
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--stretch") {
        dxf::set_entities_stretch_bytes(static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10)));
        first = 3;
    }
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: read_dump [--stretch BYTES] OUT_DIR FILE...\n");
        return 2;
    }
    install_dxf_write_rules();
    const std::string out_dir = argv[first];
    for (int i = first + 1; i < argc; ++i) {
        const std::string path = argv[i];
        std::string name = path;
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        std::ofstream o(out_dir + "/" + name + ".txt", std::ios::binary);
        std::unique_ptr<dxf::Document> doc;
        std::exception_ptr error;
        // On a worker thread, as the editor opens a file.
        std::thread worker([&] {
            try {
                doc = load_dxf(path);
            } catch (...) {
                error = std::current_exception();
            }
        });
        worker.join();
        try {
            if (error) std::rethrow_exception(error);
            dump_document(*doc, o);
        } catch (const UserError& e) {
            o << "UserError " << e.what() << "\n";
        } catch (const std::exception& e) {
            o << "exception " << e.what() << "\n";
        }
        try {
            const std::unique_ptr<dxf::Document> plain = dxf::read_file(path);
            o << "library read: " << plain->handle_count() << " objects, " << plain->load_notes().size() << " notes\n";
        } catch (const std::exception& e) {
            o << "library read failed: " << e.what() << "\n";
        }
    }
    return 0;
}
