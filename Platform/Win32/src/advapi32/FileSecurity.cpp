/*
 * Keeps a file's owner and DACL as a self-relative security descriptor in an extended attribute of
 * its host file. GetFileObjectSecurity resolves the name, reads and parses the record, fills each
 * missing part it was asked for with the default, and returns a new descriptor through
 * NewDescriptor. SetFileObjectSecurity checks its arguments first, then reads the existing record,
 * replaces only the parts named in info, and writes the whole record back. RecordCreatorOwner
 * writes a record that holds only an owner, so its DACL still reads as the default.
 */
#include "FileSecurity.h"

#include <accctrl.h>
#include <winerror.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <sys/xattr.h>

#include <machine/Acl.h>

#include "FilePath.h"
#include "MachineLink.h"
#include "ProcessAccount.h"
#include "SecurityDescriptor.h"

namespace win32 {

namespace {

constexpr char kSecurityAttribute[] = "user.tavra.security";
// kParts are the only two parts that are kept. kProtection holds the two DACL protection flags,
// which SetFileObjectSecurity accepts one at a time and never both together.
constexpr SECURITY_INFORMATION kParts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
constexpr SECURITY_INFORMATION kProtection =
    PROTECTED_DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION;

std::vector<uint8_t> Administrators() { return machine::MakeSid(5, {32, 544}); }

std::vector<uint8_t> DefaultFileAcl() {
  // Each of the three allow entries is inherited by both files and subfolders.
  constexpr BYTE kInherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  using machine::MakeSid;
  return machine::BuildAcl(
      {{ACCESS_ALLOWED_ACE_TYPE, kInherit, FILE_ALL_ACCESS, Administrators()},
       {ACCESS_ALLOWED_ACE_TYPE, kInherit, FILE_ALL_ACCESS, MakeSid(5, {18})},
       {ACCESS_ALLOWED_ACE_TYPE, kInherit, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, MakeSid(5, {32, 545})}});
}

// What is recorded of a file's security; an empty part is the default.
struct FileRecord {
  // An empty owner or acl means that part is not recorded, and the default is read in its place.
  std::vector<uint8_t> owner;
  std::vector<uint8_t> acl;
  // Only SE_DACL_PROTECTED is ever kept here; every other control bit is dropped when a record is
  // parsed.
  SECURITY_DESCRIPTOR_CONTROL control = 0;
};

// The record's descriptor, walked with bounds checks: the attribute is
// outside the machine's own bookkeeping (a host user may change it), so a
// record that does not parse reads as none.
std::optional<FileRecord> ParseRecord(const std::vector<uint8_t> &bytes) {
  SECURITY_DESCRIPTOR_RELATIVE relative;
  if (bytes.size() < sizeof(relative)) return std::nullopt;
  // The header is copied out with memcpy because the vector's bytes need not be aligned for the
  // struct.
  std::memcpy(&relative, bytes.data(), sizeof(relative));
  if (relative.Revision != SECURITY_DESCRIPTOR_REVISION || !(relative.Control & SE_SELF_RELATIVE)) return std::nullopt;
  FileRecord record;
  record.control = relative.Control & SE_DACL_PROTECTED;
  if (relative.Owner) {
    // The offset must fall inside the bytes, and SidBytes is given only what follows it, so a SID
    // cannot be read past the end.
    if (relative.Owner >= bytes.size()) return std::nullopt;
    auto sid = machine::SidBytes(bytes.data() + relative.Owner, bytes.size() - relative.Owner);
    if (!sid) return std::nullopt;
    record.owner = *sid;
  }
  // A DACL flagged absent, or one at offset 0, leaves acl empty, so it reads back as the default
  // list.
  if ((relative.Control & SE_DACL_PRESENT) && relative.Dacl) {
    if (relative.Dacl >= bytes.size()) return std::nullopt;
    auto acl = machine::ParseAcl(bytes.data() + relative.Dacl, bytes.size() - relative.Dacl);
    if (!acl) return std::nullopt;
    // The stored form is rebuilt from the parsed entries rather than copied from the attribute
    // bytes.
    record.acl = machine::BuildAcl(*acl);
  }
  return record;
}

FileRecord ReadRecord(const std::string &hostPath) {
  // An attribute larger than 4096 bytes makes getxattr fail, so it reads the same as having no
  // record.
  std::vector<uint8_t> bytes(4096);
  ssize_t size = getxattr(hostPath.c_str(), kSecurityAttribute, bytes.data(), bytes.size());
  // A missing attribute, or any failure to read it, gives the all-default record.
  if (size <= 0) return {};
  bytes.resize(static_cast<size_t>(size));
  return ParseRecord(bytes).value_or(FileRecord{});
}

DWORD WriteRecord(const std::string &hostPath, const FileRecord &record) {
  std::vector<uint8_t> bytes = SelfRelativeDescriptor(record.owner, record.acl, record.control);
  if (setxattr(hostPath.c_str(), kSecurityAttribute, bytes.data(), bytes.size(), 0) == 0) return ERROR_SUCCESS;
  // ENOTSUP becomes ERROR_NOT_SUPPORTED; every other failure becomes ERROR_ACCESS_DENIED.
  return errno == ENOTSUP ? ERROR_NOT_SUPPORTED : ERROR_ACCESS_DENIED;
}

// The owner a new object of this process's token gets by default.
std::vector<uint8_t> CreatorOwner() {
  machine::MachineUser user = ProcessAccount();
  // An administrator's new objects are owned by the administrators group, and any other account
  // owns its own with its token's SID.
  if (user == machine::MachineUser::Administrator) return Administrators();
  return machine::TokenOf(user).sid;
}

DWORD ResolveExisting(LPCWSTR name, std::string &hostPath) {
  if (!name) return ERROR_INVALID_PARAMETER;
  machine::DrivePath path = ResolveFilePath(std::u16string_view(name));
  // A resolution error is reported before the file's existence is checked.
  if (path.error) return path.error;
  if (!path.Exists()) return path.MissingError();
  hostPath = path.hostPath;
  return ERROR_SUCCESS;
}

}  // namespace

DWORD GetFileObjectSecurity(LPCWSTR name, SECURITY_INFORMATION info, PSID *owner, PACL *dacl,
                            PSECURITY_DESCRIPTOR *descriptor) {
  // info must be nonzero and name only the owner and the DACL. The protection flags are refused
  // here, though Set accepts them.
  if (info == 0 || (info & ~kParts))
    return NotImplementedError("GetNamedSecurityInfoW", "only the owner and the DACL of files are kept");
  std::string hostPath;
  if (DWORD error = ResolveExisting(name, hostPath)) return error;
  FileRecord record = ReadRecord(hostPath);
  std::vector<uint8_t> ownerPart, aclPart;
  // Only the parts that were asked for are filled; a part not asked for stays empty in the
  // returned descriptor.
  if (info & OWNER_SECURITY_INFORMATION) ownerPart = record.owner.empty() ? Administrators() : record.owner;
  if (info & DACL_SECURITY_INFORMATION) aclPart = record.acl.empty() ? DefaultFileAcl() : record.acl;
  // The protection bit is reported only when the DACL is asked for.
  SECURITY_DESCRIPTOR_CONTROL control = (info & DACL_SECURITY_INFORMATION) ? record.control : 0;
  return NewDescriptor(SelfRelativeDescriptor(ownerPart, aclPart, control), descriptor, owner, dacl);
}

DWORD SetFileObjectSecurity(LPCWSTR name, SECURITY_INFORMATION info, PSID owner, PACL dacl) {
  // For example, DACL plus PROTECTED passes this check, while DACL plus both protection flags, or
  // a protection flag without any part, is refused.
  if ((info & kParts) == 0 || (info & ~(kParts | kProtection)) || (info & kProtection) == kProtection)
    return NotImplementedError("SetNamedSecurityInfoW", "only the owner and the DACL of files are kept");
  std::vector<uint8_t> ownerBytes, aclBytes;
  if (info & OWNER_SECURITY_INFORMATION) {
    auto sid = owner ? machine::SidBytes(owner) : std::nullopt;
    if (!sid) return ERROR_INVALID_PARAMETER;
    // The owner must be one the process's token holds, which matches CreatorOwner's rule for new
    // objects.
    if (!machine::TokenOf(ProcessAccount()).Holds(*sid)) return ERROR_INVALID_OWNER;
    ownerBytes = *sid;
  }
  if (info & DACL_SECURITY_INFORMATION) {
    if (!dacl)
      return NotImplementedError("SetNamedSecurityInfoW", "a null DACL (access for everyone) is not supported");
    // Every argument is checked before the name is resolved, so bad arguments fail without reading
    // or writing the file.
    if (DWORD error = AclBytes(dacl, aclBytes)) return error;
  }
  std::string hostPath;
  if (DWORD error = ResolveExisting(name, hostPath)) return error;
  // The existing record is read first so that a part not named in info is kept unchanged.
  FileRecord record = ReadRecord(hostPath);
  if (!ownerBytes.empty()) record.owner = ownerBytes;
  if (info & DACL_SECURITY_INFORMATION) {
    record.acl = aclBytes;
    if (info & PROTECTED_DACL_SECURITY_INFORMATION) record.control |= SE_DACL_PROTECTED;
    // When neither protection flag is given, the recorded protection bit stays as it was.
    if (info & UNPROTECTED_DACL_SECURITY_INFORMATION) record.control &= ~SE_DACL_PROTECTED;
  }
  return WriteRecord(hostPath, record);
}

// The result of the write is ignored, so a drive without extended attributes simply leaves the
// folder with no record.
void RecordCreatorOwner(const std::string &hostPath) { WriteRecord(hostPath, {CreatorOwner(), {}, 0}); }

}  // namespace win32
