#pragma once
// Errors of the DXF library. Callers tell the library's own failures from
// others by catching DxfError; the opening chain tells a decode failure
// (try the next encoding) from a structural one (go to recovery).
#include <stdexcept>
#include <string>

namespace pelmio::dxf {

class DxfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The file's structure cannot be read (sections, tags, line pairs).
class DxfStructureError : public DxfError { public: using DxfError::DxfError; };
/// Bytes that do not decode in the chosen encoding (strict mode only).
class DxfDecodeError : public DxfError { public: using DxfError::DxfError; };
/// A version that is unknown or not allowed for the operation.
class DxfVersionError : public DxfError { public: using DxfError::DxfError; };
/// An operation that the entity or object type does not support.
class DxfTypeError : public DxfError { public: using DxfError::DxfError; };
/// A value that is out of range or of the wrong kind.
class DxfValueError : public DxfError { public: using DxfError::DxfError; };
/// A name or handle that does not exist.
class DxfKeyError : public DxfError { public: using DxfError::DxfError; };
/// An attribute name that the type's schema does not know.
class DxfAttributeError : public DxfError { public: using DxfError::DxfError; };
/// A table entry name that is invalid or already taken.
class DxfTableNameError : public DxfError { public: using DxfError::DxfError; };
/// What the writer wrote does not hold together (a dangling pointer, a handle twice).
class DxfConsistencyError : public DxfError { public: using DxfError::DxfError; };
/// A transform that the entity cannot represent (a circle under unequal scale).
class NonUniformScalingError : public DxfError { public: using DxfError::DxfError; };

} // namespace pelmio::dxf
