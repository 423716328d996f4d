#pragma once
// A temporary folder of one conversion in the system's temporary folder,
// created exclusively under a random name with the given prefix
// ("pelmio_dwg_", "pelmio_oda_") and removed with everything in it when the
// object goes.
#include <memory>
#include <string>

class QTemporaryDir;

namespace pelmio {

class ConversionFolder {
public:
    /// Throws UserError when no folder can be created.
    explicit ConversionFolder(const std::string& prefix);
    ~ConversionFolder();
    ConversionFolder(ConversionFolder&&) noexcept;
    ConversionFolder& operator=(ConversionFolder&&) noexcept;

    /// The folder's absolute path (UTF-8).
    const std::string& path() const { return path_; }
    /// A path inside the folder.
    std::string file(const std::string& name) const;

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::string path_;
};

} // namespace pelmio
