#pragma once
// The one place where templates touch the stored locations of attached
// images. A template lives in another folder than the drawing it was made
// from, and a drawing made from a template has no folder at all, so relative
// locations would no longer find their files: both ways they are made
// absolute against the folder they were meant from, and a written template's
// source drawing gets its own names back afterwards. The rules for names are
// the image feature's own.
#include <optional>
#include <string>

#include "dxf/document/document.h"
#include "modules/state/image_attach/image_attach.h"

namespace pelmio::templates {

using ImageNameChanges = NameChanges;

/// Makes the relative stored names of the images' definitions absolute
/// against `base` (the folder they are relative to): the file the name finds
/// from there, else the normalised path of the base joined with the name, so
/// that the image shows once its file is put there. Empty and absolute names
/// stay; without a base nothing changes. The changes are returned for
/// restore_template_images.
ImageNameChanges absolutize_template_images(dxf::Document& doc, const std::optional<std::string>& base);

/// Gives every recorded definition that is still alive its previous name;
/// failures are logged and passed over.
void restore_template_images(const ImageNameChanges& changes) noexcept;

} // namespace pelmio::templates
