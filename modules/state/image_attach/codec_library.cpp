/*
 * Opens the decoders' shared object at run time and calls three OpenCV functions through pointers
 * looked up by symbol name. process_codecs does this once with the file name set by the build and
 * keeps the outcome, a failure included, so later calls do not try again. The public wrappers each
 * test their own pointer before calling through it. codec_library_problem goes round that kept
 * outcome and examines the file it is given.
 */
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
using EncodeFunction = bool (*)(const std::string&, cv::InputArray, std::vector<uchar>&,
                                const std::vector<int>&);
using DecodeFunction = cv::Mat (*)(cv::InputArray, int);

// The library's functions under the names the C++ compiler gives them in its
// symbol table, cv::String being std::string:
// cv::imread(const cv::String&, int),
constexpr const char* READ_SYMBOL = "_ZN2cv6imreadERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi";
// cv::imencode(const cv::String&, cv::InputArray, std::vector<uchar>&, const std::vector<int>&)
constexpr const char* ENCODE_SYMBOL = "_ZN2cv8imencodeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_"
                                      "11_InputArrayERSt6vectorIhSaIhEERKSB_IiSaIiEE";
// and cv::imdecode(cv::InputArray, int).
constexpr const char* DECODE_SYMBOL = "_ZN2cv8imdecodeERKNS_11_InputArrayEi";

// An empty problem means the three functions were found. With a problem set, some pointers may
// still be usable: a library lacking just the in-memory decoder can still read files.
struct Codecs {
    ReadFunction read = nullptr;
    EncodeFunction encode = nullptr;
    DecodeFunction decode = nullptr;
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
    // dlsym knows names and not types, so each alias above must agree exactly with the signature
    // in its symbol; a mismatch would compile and fail when called.
    codecs.read = reinterpret_cast<ReadFunction>(dlsym(handle, READ_SYMBOL));
    codecs.encode = reinterpret_cast<EncodeFunction>(dlsym(handle, ENCODE_SYMBOL));
    codecs.decode = reinterpret_cast<DecodeFunction>(dlsym(handle, DECODE_SYMBOL));
    if (!codecs.read) codecs.problem = "the image decoders (" + file + ") have no image reader";
    else if (!codecs.encode) codecs.problem = "the image decoders (" + file + ") have no image encoder";
    else if (!codecs.decode) codecs.problem = "the image decoders (" + file + ") have no in-memory decoder";
    return codecs;
}

const Codecs& process_codecs() {
    // A local static is initialised once even when several threads arrive together; the others
    // wait for the first. The log line is therefore written once.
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

bool encode_image(const std::string& ext, const cv::Mat& picture, std::vector<std::uint8_t>& out) {
    const Codecs& codecs = process_codecs();
    if (!codecs.encode) return false;
    // The empty list leaves the encoder's parameters at the library's defaults.
    return codecs.encode(ext, picture, out, {});
}

cv::Mat decode_image(const std::vector<std::uint8_t>& bytes, int flags) {
    const Codecs& codecs = process_codecs();
    if (!codecs.decode || bytes.empty()) return {};
    // Wraps the bytes without copying them, 300 bytes becoming a matrix of 1 row and 300 columns.
    // The constructor wants a non-const pointer, hence the cast; the decoder just reads from it.
    const cv::Mat wrapped(1, static_cast<int>(bytes.size()), CV_8U, const_cast<std::uint8_t*>(bytes.data()));
    return codecs.decode(wrapped, flags);
}

// Loads afresh on each call and logs nothing, leaving the text to the caller.
std::optional<std::string> codec_library_problem(const std::string& file) {
    const Codecs codecs = load_codecs(file);
    if (codecs.problem.empty()) return std::nullopt;
    return codecs.problem;
}

} // namespace pelmio
