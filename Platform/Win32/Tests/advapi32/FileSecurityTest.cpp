// Owners and DACLs of folders and files by name: a new folder is owned by
// its creator, an owner and a protected DACL set by name read back under any
// spelling of the path, an owner the caller does not hold is refused, and a
// record goes with its folder when the folder is deleted.
#include <windows.h>
#include <aclapi.h>

#include <machine/Acl.h>
#include <machine/MachineTest.h>
#include <machine/Tokens.h>

#include <vector>

namespace {

using FileSecurityTest = machine::MachineTest;

struct ReadBack {
  DWORD error = 0;
  std::vector<uint8_t> owner;
  std::vector<machine::AceEntry> dacl;
  bool protectedDacl = false;
};

ReadBack Security(LPCWSTR path) {
  ReadBack result;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  result.error = GetNamedSecurityInfoW(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &owner, nullptr, &dacl, nullptr, &descriptor);
  if (result.error != ERROR_SUCCESS) return result;
  result.owner = machine::SidBytes(owner).value_or(std::vector<uint8_t>{});
  if (dacl) result.dacl = machine::ParseAcl(dacl, dacl->AclSize).value_or(std::vector<machine::AceEntry>{});
  SECURITY_DESCRIPTOR_RELATIVE header;
  std::memcpy(&header, descriptor, sizeof(header));
  result.protectedDacl = (header.Control & SE_DACL_PROTECTED) != 0;
  LocalFree(descriptor);
  return result;
}

DWORD SetSecurity(const std::u16string &path, SECURITY_INFORMATION info, const std::vector<uint8_t> &owner,
                  const std::vector<machine::AceEntry> &entries) {
  std::vector<uint8_t> acl = machine::BuildAcl(entries);
  std::vector<uint8_t> sid = owner;
  std::u16string name = path;
  return SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, info, sid.empty() ? nullptr : sid.data(), nullptr,
                               reinterpret_cast<PACL>(acl.data()), nullptr);
}

const std::vector<uint8_t> kEveryone = machine::MakeSid(1, {0});
const std::vector<uint8_t> kAdministrators = machine::MakeSid(5, {32, 544});

TEST_F(FileSecurityTest, AFolderIsOwnedByItsCreatorAndKeepsWhatIsSetByName) {
  const auto &user = machine::TokenOf(machine::MachineUser::Interactive).sid;
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Shared", nullptr));
  ReadBack created = Security(u"C:\\Shared");
  ASSERT_EQ(created.error, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(created.owner, user);
  EXPECT_FALSE(created.dacl.empty());

  const std::vector<machine::AceEntry> open{
      {ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS, kEveryone}};
  EXPECT_EQ(SetSecurity(u"C:\\Shared", DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, {}, open),
            static_cast<DWORD>(ERROR_SUCCESS));
  ReadBack changed = Security(u"c:\\SHARED");
  EXPECT_EQ(changed.owner, user) << "a DACL alone leaves the owner";
  ASSERT_EQ(changed.dacl.size(), 1u);
  EXPECT_EQ(changed.dacl[0].sid, kEveryone);
  EXPECT_EQ(changed.dacl[0].mask, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
  EXPECT_TRUE(changed.protectedDacl);

  // An owner is one of the caller's own SIDs: this user holds no
  // administrators' group.
  EXPECT_EQ(SetSecurity(u"C:\\Shared", OWNER_SECURITY_INFORMATION, kAdministrators, {}),
            static_cast<DWORD>(ERROR_INVALID_OWNER));
  EXPECT_EQ(SetSecurity(u"C:\\Shared", OWNER_SECURITY_INFORMATION, kEveryone, {}), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(Security(u"C:\\Shared").owner, kEveryone);
  EXPECT_EQ(Security(u"C:\\Shared").dacl.size(), 1u) << "an owner alone leaves the DACL";

  // The record goes with the folder: one made again under the name starts
  // from its creator.
  ASSERT_TRUE(RemoveDirectoryW(u"C:\\Shared"));
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Shared", nullptr));
  ReadBack again = Security(u"C:\\Shared");
  EXPECT_EQ(again.owner, user);
  EXPECT_FALSE(again.protectedDacl);
  EXPECT_NE(again.dacl.size(), 1u);
}

TEST_F(FileSecurityTest, MissingObjectsAndUnkeptPartsGiveWindowsErrors) {
  EXPECT_EQ(Security(u"C:\\NoSuchFolder").error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Security(u"C:\\NoSuchFolder\\Inner").error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  const std::vector<machine::AceEntry> open{{ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, kEveryone}};
  EXPECT_EQ(SetSecurity(u"C:\\NoSuchFolder", DACL_SECURITY_INFORMATION, {}, open),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  std::u16string name = u"C:\\";
  EXPECT_EQ(SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                  nullptr),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER))
      << "an owner part without an owner";
}

}  // namespace
