#pragma once
// The one place where templates touch the stored locations of attached
// images. A template lives in another folder than the drawing it was made
// from, and a drawing made from a template has no folder at all, so relative
// locations would no longer find their files: both ways they are made
// absolute against the folder they were meant from, and a written template's
// source drawing gets its own names back afterwards.
#include <optional>
#include <string>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/named/images.h"

namespace pelmio::templates {

/// One rewritten location: the definition and the name it had before.
struct ImageNameChange {
    dxf::ImageDefPtr def;
    std::string previous;
};
using ImageNameChanges = std::vector<ImageNameChange>;

/// Makes the relative stored names of the images' definitions absolute
/// against `base` (the folder they are relative to): the existing file the
/// name finds from there (the name as written, else its bare file name), or
/// else the normalised path of the base joined with the name, so that the
/// image shows once its file is put there. Empty and absolute names stay;
/// without a base nothing changes. Each definition an image refers to is
/// visited once; the changes are returned for restore_template_images.
ImageNameChanges absolutize_template_images(dxf::Document& doc, const std::optional<std::string>& base);

/// Gives every recorded definition that is still alive its previous name;
/// failures are logged and passed over.
void restore_template_images(const ImageNameChanges& changes) noexcept;

} // namespace pelmio::templates
