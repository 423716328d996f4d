#pragma once
// Small PDFs written byte by byte, for tests and benchmarks: pages with
// given boxes, rotation, resources and content streams, plus any extra
// objects.
#include <cstdio>
#include <string>
#include <vector>

namespace pelmio::test {

class PdfBuilder {
public:
    PdfBuilder() {
        _objects.emplace_back();  // 1: catalog
        _objects.emplace_back();  // 2: page tree
    }
    /// A new object; returns its number.
    int add(const std::string& body) {
        _objects.push_back(body);
        return static_cast<int>(_objects.size());
    }
    int add_stream(const std::string& data, const std::string& dict_entries = "") {
        return add("<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                   "\nendstream");
    }
    /// A page with `entries` (boxes, /Rotate, /Resources) drawing `content`.
    void add_page(const std::string& content, const std::string& entries = "/MediaBox [0 0 595 842]") {
        const int stream = add_stream(content);
        _pages.push_back(add("<< /Type /Page /Parent 2 0 R " + entries + " /Contents " + std::to_string(stream) +
                             " 0 R >>"));
    }
    /// A page whose `entries` name its /Contents themselves, e.g. a filtered stream.
    void add_page_entries(const std::string& entries) {
        _pages.push_back(add("<< /Type /Page /Parent 2 0 R " + entries + " >>"));
    }
    /// Extra entries of the catalog, e.g. /OCProperties.
    std::string catalog_entries;

    std::string bytes() const {
        std::vector<std::string> objects = _objects;
        objects[0] = "<< /Type /Catalog /Pages 2 0 R " + catalog_entries + " >>";
        std::string kids;
        for (int p : _pages) kids += std::to_string(p) + " 0 R ";
        objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(_pages.size()) + " >>";
        std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            offsets.push_back(pdf.size());
            pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const std::size_t xref = pdf.size();
        pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
        for (std::size_t off : offsets) {
            char line[32];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
            pdf += line;
        }
        pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
               std::to_string(xref) + "\n%%EOF\n";
        return pdf;
    }

private:
    std::vector<std::string> _objects;
    std::vector<int> _pages;
};

} // namespace pelmio::test
