#include "modules/state/image_attach/codec_library.h"

#include <dlfcn.h>

#include <mutex>

#include "core/base/log.h"

// The shared object of the decoders, as the build found it.
#ifndef PELMIO_OPENCV_CODECS_LIBRARY
#error "PELMIO_OPENCV_CODECS_LIBRARY names the raster library's decoders (set by the build)"
#endif

namespace pelmio {
namespace {

using ReadFunction = cv::Mat (*)(const std::string&, int);

// cv::imread(const cv::String&, int), cv::String being std::string, under the
// name the C++ compiler gives it in the library's symbol table.
constexpr const char* READ_SYMBOL = "_ZN2cv6imreadERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi";

struct Codecs {
    ReadFunction read = nullptr;
    std::string problem;
};

Codecs load_codecs(const std::string& file) {
    Codecs codecs;
    // Never closed: the decoders stay for the rest of the process, as they
    // would had the program been linked with them.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        codecs.problem = "the image decoders (" + file + ") could not be loaded: " + (why ? why : "unknown reason");
        return codecs;
    }
    codecs.read = reinterpret_cast<ReadFunction>(dlsym(handle, READ_SYMBOL));
    if (!codecs.read) codecs.problem = "the image decoders (" + file + ") have no image reader";
    return codecs;
}

const Codecs& process_codecs() {
    static const Codecs codecs = [] {
        Codecs loaded = load_codecs(PELMIO_OPENCV_CODECS_LIBRARY);
        if (!loaded.problem.empty()) log_line("image", loaded.problem);
        return loaded;
    }();
    return codecs;
}

} // namespace

cv::Mat read_image_file(const std::string& path, int flags) {
    const Codecs& codecs = process_codecs();
    if (!codecs.read) return {};
    return codecs.read(path, flags);
}

std::optional<std::string> codec_library_problem(const std::string& file) {
    const Codecs codecs = load_codecs(file);
    if (codecs.problem.empty()) return std::nullopt;
    return codecs.problem;
}

} // namespace pelmio
