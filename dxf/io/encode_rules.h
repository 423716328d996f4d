#pragma once
// Rules for characters that the target encoding lacks. A writer hands each
// failing run to a rule, which returns the bytes to write instead and where
// to resume. Only encoding failures reach a rule. The registry and the
// default rule are process-wide: set them at start-up, before drawings are
// read or written on other threads.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelmio::dxf {

/// A run of characters that does not encode.
struct EncodeFailure {
    /// The whole UTF-8 text being encoded.
    std::string_view text;
    /// Byte offsets of the failing run in `text` ([start, end), whole
    /// characters; preserved bytes count as failing characters).
    std::size_t start = 0;
    std::size_t end = 0;
    /// The normalised name of the target encoding.
    std::string_view encoding;
};

struct EncodeResult {
    /// Bytes written in place of the text from `start` up to `resume`.
    std::string bytes;
    /// Byte offset in `text` where encoding resumes; must be > start and
    /// <= end (a rule that does not advance is treated as consuming one
    /// character).
    std::size_t resume = 0;
};

using EncodeRule = std::function<EncodeResult(const EncodeFailure&)>;

/// The library's standard rule: preserved bytes become their raw bytes,
/// every other character of the run becomes `\U+XXXX` (upper-case hex,
/// a surrogate pair above U+FFFF).
EncodeResult standard_encode_rule(const EncodeFailure& failure);

/// The rule registered as "pelmio_dxf_uesc": one character per call; a
/// preserved byte is written raw, a character above U+FFFF as two `\U+XXXX`
/// (surrogates), any other as `\U+XXXX`; upper-case hex.
EncodeResult dxf_uesc_upper(const EncodeFailure& failure);

/// The replacement of the standard rule used when saving for other CAD
/// programs: a run without preserved bytes becomes `\U+xxxx` per character
/// in lower-case hex, eight digits above U+FFFF; a run holding a preserved
/// byte is passed to standard_encode_rule.
EncodeResult dxf_replace(const EncodeFailure& failure);

/// Registers (or replaces) a named rule.
void register_encode_rule(std::string name, EncodeRule rule);
/// The rule registered under `name`, if any.
std::optional<EncodeRule> find_encode_rule(std::string_view name);
/// Replaces the default rule (the one writers use when given none); an empty
/// function restores standard_encode_rule.
void set_default_encode_rule(EncodeRule rule);
/// The current default rule.
EncodeRule default_encode_rule();

} // namespace pelmio::dxf
