/*
 * Turns picture files into RGBA arrays for drawing and keeps them in one least-recently-used cache
 * bounded by bytes. load_display_image is the full route: file state to key, cache, header check,
 * decode, conversion, cache again. For a large JPEG display_image_for_canvas answers with a quick
 * reduced preview and queues the full decode with FullDecoder, whose thread runs
 * load_display_image to fill the same cache and then tells the listeners. adjusted_display_image
 * derives contrast, fade, brightness and transparency variants, cached under keys that extend the
 * base image's key.
 */
#include "modules/state/image_attach/display_cache.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/base/log.h"
#include "dxf/named/images.h"
#include "modules/state/image_attach/codec_library.h"
#include "modules/state/image_attach/image_header.h"
#include "platform/path_style.h"

namespace pelmio {
namespace {

/// Key → entry, least recently used first, under one lock. Only recall,
/// remember and eviction run under the lock.
class Lru {
public:
    DisplayImagePtr recall(const std::string& key) {
        std::lock_guard lock(_mutex);
        auto it = _index.find(key);
        if (it == _index.end()) return nullptr;
        // Moves the entry to the recently used end. splice relinks the node without invalidating
        // iterators, so the one held in _index stays good.
        _order.splice(_order.end(), _order, it->second);
        return it->second->second;
    }

    void remember(const std::string& key, const DisplayImagePtr& image) {
        std::lock_guard lock(_mutex);
        // The old entry's bytes are taken off before the new ones are added; otherwise _bytes
        // would grow with each replacement and evict too early.
        if (auto it = _index.find(key); it != _index.end()) {
            _bytes -= it->second->second->nbytes;
            _order.erase(it->second);
            _index.erase(it);
        }
        _order.emplace_back(key, image);
        _index[key] = std::prev(_order.end());
        // With a budget of 100 and an entry of 60, adding one of 50 makes 110, so the 60 at the
        // front goes and 50 remains.
        _bytes += image->nbytes;
        // A single entry above the budget stays until another is remembered.
        while (_bytes > _budget && _order.size() > 1) {
            _bytes -= _order.front().second->nbytes;
            // Has to come before pop_front, because the key is read from the node that pop_front
            // destroys.
            _index.erase(_order.front().first);
            _order.pop_front();
        }
    }

    // Evicts nothing by itself; a smaller budget takes effect at the next remember.
    void set_budget(std::size_t bytes) {
        std::lock_guard lock(_mutex);
        _budget = bytes;
    }

    std::pair<std::size_t, std::size_t> usage() {
        std::lock_guard lock(_mutex);
        return {_order.size(), _bytes};
    }

private:
    std::mutex _mutex;
    std::list<std::pair<std::string, DisplayImagePtr>> _order;
    std::unordered_map<std::string, std::list<std::pair<std::string, DisplayImagePtr>>::iterator> _index;
    std::size_t _bytes = 0;
    std::size_t _budget = CACHE_MAX_BYTES;
};

Lru& cache() {
    static Lru lru;
    return lru;
}

// Counts the attempts of decode_to_size, failed ones included; cache hits and previews do not pass
// there.
std::atomic<std::size_t> g_decodes{0};

/// (case-normalised absolute path, modification time in ns, size): a changed
/// or replaced file gets a new key. Nothing when the file cannot be examined.
std::optional<std::string> file_key(const std::string& path) {
    // The error_code forms are used so that a file vanishing between two of these calls gives
    // nothing instead of an exception.
    std::error_code ec;
    const std::string absolute = platform::path_absolute(path);
    const std::filesystem::path fs(absolute);
    if (!std::filesystem::is_regular_file(fs, ec) || ec) return std::nullopt;
    const auto mtime = std::filesystem::last_write_time(fs, ec);
    if (ec) return std::nullopt;
    const auto size = std::filesystem::file_size(fs, ec);
    if (ec) return std::nullopt;
    // The clock's starting point does not matter, since the number is just compared as part of a
    // key.
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(mtime.time_since_epoch()).count();
    return platform::path_case_key(absolute) + "|" + std::to_string(ns) + "|" + std::to_string(size);
}

// The limit is part of the key because the same file loaded under two limits gives two sizes.
std::string display_key(const std::string& file, bool opaque, std::int64_t limit) {
    return file + "|" + (opaque ? "1" : "0") + "|" + std::to_string(limit);
}

/// The largest JPEG reduction (2, 4 or 8) that stays at or above the target.
int jpeg_reduction(int w0, int h0, int tw, int th) {
    // Sizes are divided rounding up. For 5000 x 4000 and a target of 1500 x 1200, 8 gives 625
    // columns and 4 gives 1250, both too few; 2 gives 2500 x 2000, so 2 is chosen. Staying above
    // the target means the later resize shrinks and does not blow up.
    for (int r : {8, 4, 2})
        if ((w0 + r - 1) / r >= tw && (h0 + r - 1) / r >= th) return r;
    return 1;
}

/// Decodes the file at (about) the target size: the pixels as the decoder
/// gives them (grey, BGR or BGRA), already reduced to the target size.
cv::Mat decode_to_size(const std::string& path, const ImageInfo& info, int tw, int th) {
    // Keeps an alpha channel and the file's bit depth. JPEG has no alpha, so its flags are
    // replaced below by the colour ones, which can reduce while decoding.
    int flags = cv::IMREAD_UNCHANGED;
    // The file's own turn stays out of the pixels: the IMAGE's vectors carry it.
    if (info.format == "JPEG") {
        const int r = (tw < info.width || th < info.height) ? jpeg_reduction(info.width, info.height, tw, th) : 1;
        flags = (r == 8   ? cv::IMREAD_REDUCED_COLOR_8
                 : r == 4 ? cv::IMREAD_REDUCED_COLOR_4
                 : r == 2 ? cv::IMREAD_REDUCED_COLOR_2
                          : cv::IMREAD_COLOR) |
                cv::IMREAD_IGNORE_ORIENTATION;
    }
    ++g_decodes;
    cv::Mat m = read_image_file(path, flags);
    if (m.empty()) return {};
    // 65535 / 257 = 255, so the full 16-bit range maps onto the full 8-bit range. Other depths are
    // converted without scaling, values outside 0 to 255 being clipped.
    if (m.depth() == CV_16U) m.convertTo(m, CV_8U, 1.0 / 257.0);
    else if (m.depth() != CV_8U) m.convertTo(m, CV_8U);
    // Resized before the conversion to RGBA: fewer channels to filter.
    if (m.cols != tw || m.rows != th) {
        // The JPEG reduction stops at or above the target and other formats arrive at full size;
        // this step brings both to exactly tw x th, which the caller checks afterwards.
        cv::Mat resized;
        cv::resize(m, resized, cv::Size(tw, th), 0, 0, cv::INTER_LINEAR);
        m = resized;
    }
    return m;
}

/// The pixels as RGBA bytes, written straight into the array the cache keeps.
std::shared_ptr<std::vector<std::uint8_t>> to_rgba(const cv::Mat& m) {
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(m.total() * 4);
    // A matrix header over the vector's memory: the vector owns the pixels and the matrix must not
    // outlive it.
    cv::Mat rgba(m.rows, m.cols, CV_8UC4, bytes->data());
    // Grey and BGR pixels receive an alpha of 255. Other channel counts, such as grey with alpha,
    // give null.
    switch (m.channels()) {
    case 1: cv::cvtColor(m, rgba, cv::COLOR_GRAY2RGBA); break;
    case 3: cv::cvtColor(m, rgba, cv::COLOR_BGR2RGBA); break;
    case 4: cv::cvtColor(m, rgba, cv::COLOR_BGRA2RGBA); break;
    default: return nullptr;
    }
    // cvtColor writes into the given buffer when size and type already match.
    if (rgba.data != bytes->data()) return nullptr;
    return bytes;
}

// Gives key text with four decimals, so 0.12341 and 0.12344 share one cached variant.
std::string round4(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

/// The reduction of a preview: the largest of 8, 4 and 2 that keeps
/// PREVIEW_MIN_PIXELS, else 2.
int preview_reduction(std::int64_t w0, std::int64_t h0) {
    // For 8000 x 6000, 8 leaves 1000 x 750 = 750,000 pixels and 4 leaves 2000 x 1500 = 3,000,000;
    // the first that reaches the minimum is taken. The 64-bit parameters keep the product from
    // overflowing.
    for (int r : {8, 4})
        if (((w0 + r - 1) / r) * ((h0 + r - 1) / r) >= PREVIEW_MIN_PIXELS) return r;
    return 2;
}

/// The full decodes of previewed pictures, one at a time on a thread of its
/// own (started when first needed), and the listeners told as each ends.
/// Made after the cache it fills, so that it goes, and joins its thread,
/// before the cache does.
class FullDecoder {
public:
    FullDecoder() { cache(); }
    ~FullDecoder() {
        {
            // Set under the lock so that the thread cannot miss it between testing its condition
            // and going to sleep. A running decode is finished before the join returns; queued
            // ones are dropped.
            std::lock_guard lock(_mutex);
            _stop = true;
        }
        _wake.notify_all();
        if (_thread.joinable()) _thread.join();
    }
    FullDecoder(const FullDecoder&) = delete;
    FullDecoder& operator=(const FullDecoder&) = delete;

    /// Whether the full decode of `key` failed before.
    bool failed(const std::string& key) {
        std::lock_guard lock(_mutex);
        return _failed.count(key) != 0;
    }

    /// Queues the full decode of `key` unless it is queued or running.
    void request(const std::string& key, const std::string& path, bool opaque) {
        {
            std::lock_guard lock(_mutex);
            // The insert is the test as well: it reports false for a key already queued or
            // running, and the key stays in _pending until its job has ended.
            if (_stop || !_pending.insert(key).second) return;
            _jobs.push_back(Job{key, path, opaque});
            // Started under the lock, so two simultaneous requests cannot both start a thread.
            if (!_thread.joinable()) _thread = std::thread([this] { run(); });
        }
        _wake.notify_one();
    }

    void hold(bool held) {
        {
            // Holding keeps the thread from taking the next job; one already running goes on to
            // its end.
            std::lock_guard lock(_mutex);
            _held = held;
        }
        _wake.notify_all();
    }

    // While decodes are held with jobs queued, this blocks until they are released or the decoder
    // stops. A listener must not call it: its job is still pending during the call, so the wait
    // would not end.
    void wait_idle() {
        std::unique_lock lock(_mutex);
        _idle.wait(lock, [this] { return _pending.empty() || _stop; });
    }

    // Numbers start at 1 and are not reused. A listener must not add or remove listeners from
    // inside its call, because _listen_mutex is held then and is not recursive.
    std::size_t add(DisplayReadyListener listener) {
        std::lock_guard lock(_listen_mutex);
        _listeners.emplace(_next_listener, std::move(listener));
        return _next_listener++;
    }
    void remove(std::size_t number) {
        std::lock_guard lock(_listen_mutex);
        _listeners.erase(number);
    }

private:
    // Carries no pixel limit: the job decodes with the default one, which is also the limit
    // display_image_for_canvas put into the key.
    struct Job {
        std::string key;
        std::string path;
        bool opaque = false;
    };

    void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(_mutex);
                _wake.wait(lock, [this] { return _stop || (!_jobs.empty() && !_held); });
                // Looked at before the queue, so stopping wins over jobs that still wait.
                if (_stop) return;
                job = std::move(_jobs.front());
                _jobs.pop_front();
            }
            // The decode runs without _mutex, so requests and failed stay quick while a large
            // picture is being read.
            bool ok = false;
            try {
                // load_display_image answers null for every failure it meets.
                ok = load_display_image(job.path, job.opaque) != nullptr;
                if (!ok) log_line("image", "the full pixels of a previewed image could not be decoded: " + job.path);
                {
                    std::lock_guard lock(_mutex);
                    if (!ok) _failed.insert(job.key);
                }
                // Called after a failure is recorded and with _mutex released, so a listener that
                // redraws at once can call failed and request, and is not led to queue the same
                // failed key again.
                tell(DisplayImageReady{job.path, ok});
            } catch (...) { // boundary: the decoding thread's body; the job ends as a failure, the thread goes on
                log_line("image", "a full decode ended by an unknown error: " + job.path);
                std::lock_guard lock(_mutex);
                _failed.insert(job.key);
            }
            {
                std::lock_guard lock(_mutex);
                // Reached after success and failure alike; a key left here would block later
                // requests for it and keep wait_idle waiting.
                _pending.erase(job.key);
            }
            _idle.notify_all();
        }
    }

    // Calls the listeners on the decoding thread, in the order of their numbers. A std::exception
    // from one does not keep the rest from being told.
    void tell(const DisplayImageReady& ready) {
        std::lock_guard lock(_listen_mutex);
        for (const auto& [number, listener] : _listeners) {
            try {
                listener(ready);
            } catch (const std::exception& e) {
                log_caught("image", std::string("a listener of decoded images failed: ") + e.what());
            }
        }
    }

    std::mutex _mutex;
    std::condition_variable _wake, _idle;
    std::deque<Job> _jobs;
    std::unordered_set<std::string> _pending; // queued or running
    std::unordered_set<std::string> _failed;
    bool _stop = false;
    bool _held = false;
    std::thread _thread;
    std::mutex _listen_mutex; // held while listeners are called, so that removing one waits for its call
    std::map<std::size_t, DisplayReadyListener> _listeners;
    std::size_t _next_listener = 1;
};

FullDecoder& full_decoder() {
    static FullDecoder decoder;
    return decoder;
}

} // namespace

DisplayImagePtr load_display_image(const std::string& path, bool opaque, std::optional<std::int64_t> max_pixels) {
    if (path.empty()) return nullptr;
    // The file is examined on each call, even for a cache hit, which is how a changed file is
    // noticed.
    const std::optional<std::string> file = file_key(path);
    if (!file) return nullptr;
    // No limit, zero and negative values mean the default.
    const std::int64_t limit = max_pixels && *max_pixels > 0 ? *max_pixels : MAX_DISPLAY_PIXELS;
    const std::string key = display_key(*file, opaque, limit);
    if (DisplayImagePtr hit = cache().recall(key)) return hit;
    try {
        // The header alone decides whether the picture may be decoded at all.
        const ImageInfo info = read_image_info(path);
        // Taken as doubles because the product of two ints can overflow: 50000 x 50000 is
        // 2,500,000,000, above the 32-bit limit.
        const double w0 = info.width, h0 = info.height;
        if (w0 <= 0 || h0 <= 0 || w0 * h0 > static_cast<double>(MAX_SOURCE_PIXELS)) return nullptr;
        int tw = info.width, th = info.height;
        if (w0 * h0 > static_cast<double>(limit)) {
            // The root is needed because the area shrinks with the square of the factor: 4000 x
            // 1000 with a limit of 1,000,000 gives 0.5 and so 2000 x 500. Rounding down keeps to
            // the limit, and the floor of 1 keeps a very thin picture from losing a side.
            const double f = std::sqrt(static_cast<double>(limit) / (w0 * h0));
            tw = std::max(1, static_cast<int>(std::floor(w0 * f)));
            th = std::max(1, static_cast<int>(std::floor(h0 * f)));
        }
        const cv::Mat decoded = decode_to_size(platform::path_absolute(path), info, tw, th);
        if (decoded.empty()) return nullptr;
        std::shared_ptr<std::vector<std::uint8_t>> bytes = to_rgba(decoded);
        if (!bytes || bytes->size() != std::size_t(tw) * std::size_t(th) * 4) return nullptr;
        // Records what the file holds, not what is returned: it stays true after the alphas are
        // forced to 255 below, so that such an image is not also filed as the answer for the other
        // opacity.
        bool transparent = false;
        if (decoded.channels() == 4) {
            std::uint8_t* px = bytes->data();
            const std::size_t n = bytes->size();
            // Alpha is the fourth byte of each pixel, at 3, 7, 11 and so on; the scan ends at the
            // first one below 255.
            for (std::size_t i = 3; i < n && !transparent; i += 4) transparent = px[i] < 255;
            if (opaque && transparent)
                for (std::size_t i = 3; i < n; i += 4) px[i] = 255;
        }
        auto made = std::make_shared<DisplayImage>();
        made->rows = th;
        made->cols = tw;
        // Source pixels for each kept pixel, 4000 columns shown in 2000 giving 2. The two axes are
        // separate because each was rounded down by itself.
        made->kx = w0 / tw;
        made->ky = h0 / th;
        made->nbytes = bytes->size();
        made->array = std::move(bytes);
        made->key = key;
        const DisplayImagePtr image = made;
        // When the image is filed a second time below, both entries share one array, yet its
        // nbytes count towards the budget for each.
        cache().remember(key, image);
        // An opaque picture answers the other opacity too, without decoding again.
        if (!transparent) cache().remember(display_key(*file, !opaque, limit), image);
        return image;
    } catch (const ImageAttachError&) { // boundary: a missing or unreadable file is drawn as an empty frame
        return nullptr;
    } catch (const std::exception&) {
        log_caught("image", "an image file could not be decoded");
        return nullptr;
    }
}

DisplayImagePtr display_image_for_canvas(const std::string& path, bool opaque) {
    if (path.empty()) return nullptr;
    const std::optional<std::string> file = file_key(path);
    if (!file) return nullptr;
    // Must be built just as load_display_image builds it by default, since the background decode
    // files its result there and the next call looks for it here.
    const std::string key = display_key(*file, opaque, MAX_DISPLAY_PIXELS);
    // The full pixels are asked for first, so a preview is given up as soon as they are in the
    // cache.
    if (DisplayImagePtr hit = cache().recall(key)) return hit;
    const std::string preview_key = key + PREVIEW_KEY_MARK;
    DisplayImagePtr preview = cache().recall(preview_key);
    if (!preview) {
        std::optional<ImageInfo> info;
        try {
            info = read_image_info(path);
        } catch (const ImageAttachError&) { // error value: the full load below reports it as it always did
            info.reset();
        } catch (const std::exception&) {
            log_caught("image", "an image header could not be read for its preview");
            info.reset();
        }
        // Widened before multiplying, so large dimensions do not overflow int.
        const std::int64_t source = info ? std::int64_t{info->width} * info->height : 0;
        // Pictures of other formats, small ones, oversized ones and those with unreadable headers
        // take the full route at once, on the calling thread.
        if (!info || info->format != "JPEG" || source <= PREVIEW_ABOVE_PIXELS ||
            source > MAX_SOURCE_PIXELS)
            return load_display_image(path, opaque);
        try {
            const int r = preview_reduction(info->width, info->height);
            const int flags = (r == 8   ? cv::IMREAD_REDUCED_COLOR_8
                               : r == 4 ? cv::IMREAD_REDUCED_COLOR_4
                                        : cv::IMREAD_REDUCED_COLOR_2) |
                              cv::IMREAD_IGNORE_ORIENTATION;
            const cv::Mat decoded = read_image_file(platform::path_absolute(path), flags);
            std::shared_ptr<std::vector<std::uint8_t>> bytes = decoded.empty() ? nullptr : to_rgba(decoded);
            if (!bytes) return load_display_image(path, opaque); // the full decode tells what is wrong
            auto made = std::make_shared<DisplayImage>();
            made->rows = decoded.rows;
            made->cols = decoded.cols;
            // Uses the decoded size and not the reduction, because sizes are rounded up: 8001
            // columns reduced by 8 give 1001, a factor of about 7.993. The preview thus covers the
            // same extent as the full picture.
            made->kx = double(info->width) / decoded.cols;
            made->ky = double(info->height) / decoded.rows;
            made->nbytes = bytes->size();
            made->array = std::move(bytes);
            // The marked key keeps the preview from being taken for the full picture and lets
            // full_pixels_ready find its way back to the full key.
            made->key = preview_key;
            made->preview = true;
            preview = made;
            cache().remember(preview_key, preview);
        } catch (const std::exception&) {
            log_caught("image", "the preview of an image could not be decoded");
            return load_display_image(path, opaque);
        }
    }
    // A file state whose full decode failed keeps its preview.
    if (!full_decoder().failed(key)) full_decoder().request(key, path, opaque);
    // The full pixels may have been evicted after an earlier decode; the request above then queues
    // them anew, with the preview standing in meanwhile.
    return preview;
}

bool full_pixels_ready(const std::string& preview_key) {
    const std::string mark = PREVIEW_KEY_MARK;
    // A key without the mark, or consisting of the mark alone, belongs to no preview and answers
    // false.
    if (preview_key.size() <= mark.size() || !preview_key.ends_with(mark)) return false;
    // recall also marks the full picture as recently used, so asking puts off its eviction.
    return cache().recall(preview_key.substr(0, preview_key.size() - mark.size())) != nullptr;
}

// Creates the decoder if need be, but its thread waits for the first request.
std::size_t add_display_ready_listener(DisplayReadyListener listener) {
    return full_decoder().add(std::move(listener));
}

void remove_display_ready_listener(std::size_t number) { full_decoder().remove(number); }

void wait_for_display_decodes() { full_decoder().wait_idle(); }

void hold_display_decodes(bool hold) { full_decoder().hold(hold); }

DisplayImagePtr adjusted_display_image(const DisplayImagePtr& base, int contrast, int fade, int brightness,
                                       double transparency, std::array<int, 3> background) {
    if (!base || !base->array) return base;
    if (!std::isfinite(transparency)) return base;
    // These are the neutral settings, at which the base itself is returned and no copy is made or
    // cached.
    if (contrast == 50 && fade == 0 && brightness == 50 && transparency == 0.0) return base;
    // Starts with the base's key, so variants of a preview, of the full picture and of a changed
    // file stay apart.
    const std::string key = base->key + "|adj|" + std::to_string(contrast) + "|" + std::to_string(fade) + "|" +
                            std::to_string(brightness) + "|" + round4(transparency) + "|" +
                            std::to_string(background[0]) + "," + std::to_string(background[1]) + "," +
                            std::to_string(background[2]);
    if (DisplayImagePtr hit = cache().recall(key)) return hit;
    try {
        // Works on a copy because the base array is shared with the cache and with whoever is
        // drawing it.
        std::vector<std::uint8_t> px(*base->array);
        const std::size_t n = px.size() / 4;
        auto clamp255 = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
        if (contrast != 50 && n > 0) {
            double sum = 0;
            for (std::size_t i = 0; i < n; ++i)
                sum += 0.299 * px[4 * i] + 0.587 * px[4 * i + 1] + 0.114 * px[4 * i + 2];
            // Contrast spreads the channels around the picture's rounded mean brightness. With a
            // mean of 120 and contrast 100, k is 2 and 150 becomes 180; contrast 0 turns each
            // channel into the mean.
            const double m = std::round(sum / static_cast<double>(n));
            const double k = contrast / 50.0;
            for (std::size_t i = 0; i < n; ++i)
                for (int c = 0; c < 3; ++c) px[4 * i + c] = clamp255(m + k * (px[4 * i + c] - m));
        }
        if (fade != 0) {
            // Moves each channel towards the background: fade 25 takes 100 with a background of
            // 200 to 125, and 100 reaches the background itself. It works on the result of the
            // contrast step, so the order matters.
            const double a = std::clamp(fade / 100.0, 0.0, 1.0);
            for (std::size_t i = 0; i < n; ++i)
                for (int c = 0; c < 3; ++c) px[4 * i + c] = clamp255(px[4 * i + c] + a * (background[c] - px[4 * i + c]));
        }
        if (brightness != 50) {
            // Runs from -1 at 0 to 1 at 100, towards black below 50 and white above. Brightness 75
            // gives 0.5, taking 100 to 177.5, rounded to 178.
            const double amount = brightness / 50.0 - 1.0;
            const double a = std::clamp(std::abs(amount), 0.0, 1.0);
            const double toward = amount > 0 ? 255.0 : 0.0;
            for (std::size_t i = 0; i < n; ++i)
                for (int c = 0; c < 3; ++c) px[4 * i + c] = clamp255(px[4 * i + c] + a * (toward - px[4 * i + c]));
        }
        if (transparency != 0.0) {
            // Scales the alpha already there, so transparent parts stay transparent. The result is
            // cut and not rounded: 255 at 0.5 gives 127.
            const double keep = 1.0 - std::clamp(transparency, 0.0, 1.0);
            for (std::size_t i = 0; i < n; ++i) px[4 * i + 3] = static_cast<std::uint8_t>(px[4 * i + 3] * keep);
        }
        auto image = std::make_shared<DisplayImage>();
        image->rows = base->rows;
        image->cols = base->cols;
        image->kx = base->kx;
        image->ky = base->ky;
        image->key = key;
        image->nbytes = px.size();
        image->array = std::make_shared<const std::vector<std::uint8_t>>(std::move(px));
        cache().remember(key, image);
        return image;
    } catch (const std::exception&) {
        log_caught("image", "an image's display settings could not be applied");
        // A failure shows the picture unadjusted instead of not at all.
        return base;
    }
}

bool frame_is_shown(const dxf::Document* doc) {
    if (!doc) return false;
    try {
        // A drawing without these variables counts as not showing frames, as do a null document
        // and a failed read.
        const std::optional<dxf::RasterVariables> vars = dxf::raster_variables(*doc);
        return vars && vars->frame != 0;
    } catch (const std::exception&) {
        log_caught("image", "whether image frames are shown could not be read");
        return false;
    }
}

std::size_t display_decode_count() noexcept { return g_decodes.load(); }

// No value brings the default budget back.
void set_display_cache_budget(std::optional<std::size_t> bytes) { cache().set_budget(bytes.value_or(CACHE_MAX_BYTES)); }

std::pair<std::size_t, std::size_t> display_cache_usage() { return cache().usage(); }

} // namespace pelmio
