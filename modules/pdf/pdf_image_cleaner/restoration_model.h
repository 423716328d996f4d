#pragma once
// The one door to the optional learned page-restoration model. The model is
// an engine behind an interface: it takes one colour tile of 1 × 3 × 256 ×
// 256 floats (blue, green, red, 0…1) and answers a map of line logits. This
// build packages no runtime for it and fetches none, so the door's loader
// answers "no model" and the restoration preset cleans as
// PRESERVE_LINES_RECOVER; the tiling around the engine is complete and runs
// with any engine handed to it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace pelmio::pdf_image_cleaner {

inline constexpr int DL_TILE = 256;
inline constexpr int DL_STRIDE = 192;
/// The file name the model is looked for under.
inline constexpr const char* DL_MODEL_FILE = "restoration_v1.onnx";
inline constexpr const char* DL_MODEL_ENV = "PELMIO_DL_MODEL";

/// A loaded restoration model.
class RestorationEngine {
public:
    virtual ~RestorationEngine() = default;
    /// The shape of the first input (1, 3, 256, 256 for a usable model).
    virtual std::vector<std::int64_t> input_shape() const = 0;
    /// True when the first input holds 32-bit floats.
    virtual bool input_is_float() const = 0;
    /// The shape of the first output; at least 1 × 1 × 256 × 256.
    virtual std::vector<std::int64_t> output_shape() const = 0;
    /// Runs one tile of 1 × 3 × 256 × 256 floats, channel after channel,
    /// and returns the whole first output in row-major order of its shape.
    virtual std::vector<float> run(const std::vector<float>& tile) = 0;
};

/// The shared model runner; null when none.
using RestorationSession = std::shared_ptr<RestorationEngine>;

/// Why an engine cannot be used (its shapes), or empty when it can.
std::string engine_shape_fault(const RestorationEngine& engine);

/// The model file: PELMIO_DL_MODEL when it names an existing file, else
/// models/restoration_v1.onnx, then models/unet_v1/restoration_v1.onnx, in
/// the program's folder. `env_value` and `program_dir` stand for the
/// process's own when absent.
std::optional<std::filesystem::path> find_dl_model(const char* env_value, const std::filesystem::path& program_dir);
std::optional<std::filesystem::path> find_dl_model();

/// Builds the runner once and hands the same one to everyone after. A model
/// that is not found, that fails to load or whose shapes do not fit is not
/// remembered: the next call looks again.
class ModelDoor {
public:
    using Finder = std::function<std::optional<std::filesystem::path>()>;
    /// Loads an engine from a model file; null or a throw when it cannot.
    using Loader = std::function<std::shared_ptr<RestorationEngine>(const std::filesystem::path&)>;
    ModelDoor(Finder finder, Loader loader) : _finder(std::move(finder)), _loader(std::move(loader)) {}
    RestorationSession session();

private:
    Finder _finder;
    Loader _loader;
    std::mutex _lock;
    RestorationSession _session;
};

/// The process's runner. This build has no model runtime, so it is always
/// null, whatever model file is found.
RestorationSession get_dl_session();

/// Prints the Japanese notice that the model's runtime is not in this build
/// and which preset is used instead, tagged "[Pelmio] DL_RESTORE:", at most
/// once per process; true when this call printed it.
bool note_missing_model_once();

/// Tile origins along a side of `length`: 0, 192, … below length − 256 + 1,
/// and length − 256 so that the last tile ends on the far edge.
std::vector<int> tile_origins(int length);

/// The mean line probability of every pixel over the tiles that cover it
/// (CV_32FC1): each tile of a three-channel image, mirrored past the edge
/// where the image is smaller, goes through `engine`, and only its real
/// pixels are counted.
cv::Mat line_probability(const cv::Mat& bgr, RestorationEngine& engine);

/// The restored page: white, with each channel of a line pixel (probability
/// above `threshold`, in an 8-connected piece of at least `min_area` pixels)
/// at trunc(input × 0.55).
cv::Mat restore_with_engine(const cv::Mat& image, RestorationEngine& engine, double threshold, int min_area);

} // namespace pelmio::pdf_image_cleaner
