#pragma once
// The optional PDF features of a build, which the Convert menu, the accent
// panel and the toolbars offer or leave out.
namespace pelmio {

struct ConvertFeatures {
    bool vector_converter = false;  ///< PDF → DXF of vector pages and the batch conversion
    bool page_cleaner = false;      ///< cleaning of scanned pages (offered only with the vector converter)
    bool underlay = false;          ///< a PDF page or image under the drawing for tracing
};

/// The features this build has.
ConvertFeatures built_convert_features();

} // namespace pelmio
