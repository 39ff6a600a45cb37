// Keys' DACLs by object name: a DACL set through SetNamedSecurityInfoW
// reads back through GetNamedSecurityInfoW under any spelling of the name,
// a key without one reads back full access for the administrators, and the
// rights of the open and a missing key give Windows' errors.
#include <windows.h>
#include <aclapi.h>

#include <machine/Acl.h>
#include <machine/MachineTest.h>

#include <vector>

namespace {

using RegistrySecurityTest = machine::MachineTest;

// Reads a key's DACL by object name and parses it into entries; *error receives
// GetNamedSecurityInfoW's result, and the list stays empty on failure or when the key has a null
// DACL.
std::vector<machine::AceEntry> Dacl(LPCWSTR name, DWORD *error) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  *error = GetNamedSecurityInfoW(name, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                 &descriptor);
  std::vector<machine::AceEntry> entries;
  // dacl->AclSize bounds the parse to the ACL's own length.
  if (*error == ERROR_SUCCESS && dacl) entries = *machine::ParseAcl(dacl, dacl->AclSize);
  // The DACL points into the descriptor's memory, so the descriptor is freed only after parsing.
  if (descriptor) LocalFree(descriptor);
  return entries;
}

TEST_F(RegistrySecurityTest, ADaclSetByNameReadsBack) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\SecurityTest", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            0);
  RegCloseKey(key);
  DWORD error = 0;
  const auto administrators = machine::MakeSid(5, {32, 544});
  bool full = false;
  // Object names for keys start at the MACHINE root. A new key that was given no DACL should grant
  // the administrators KEY_ALL_ACCESS.
  for (const auto &entry : Dacl(u"MACHINE\\Software\\SecurityTest", &error))
    full |= entry.sid == administrators && entry.type == ACCESS_ALLOWED_ACE_TYPE && entry.mask == KEY_ALL_ACCESS;
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(full);

  // These steps build a one-entry ACL granting Everyone KEY_READ. SET_ACCESS with a null old ACL
  // makes that entry the only one in the ACL.
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, 0, 0, 0, 0, 0, 0, 0, 0, &everyone));
  EXPLICIT_ACCESS_W entry{KEY_READ, SET_ACCESS, NO_INHERITANCE, {nullptr, NO_MULTIPLE_TRUSTEE, TRUSTEE_IS_SID,
                                                                 TRUSTEE_IS_WELL_KNOWN_GROUP, static_cast<LPWSTR>(everyone)}};
  PACL acl = nullptr;
  ASSERT_EQ(SetEntriesInAclW(1, &entry, nullptr, &acl), static_cast<DWORD>(ERROR_SUCCESS));
  // The name is spelled in different case from the read-back name, so lookup must ignore case. It
  // sits in a writable array because SetNamedSecurityInfoW takes a non-const name.
  WCHAR name[] = u"machine\\SOFTWARE\\SecurityTest";
  EXPECT_EQ(SetNamedSecurityInfoW(name, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, acl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  auto entries = Dacl(u"MACHINE\\Software\\SecurityTest", &error);
  ASSERT_EQ(entries.size(), 1u);
  // MakeSid(1, {0}) builds the same world SID that AllocateAndInitializeSid made above.
  EXPECT_EQ(entries[0].sid, machine::MakeSid(1, {0}));
  EXPECT_EQ(entries[0].mask, static_cast<ACCESS_MASK>(KEY_READ));
  // Each buffer goes back through its own allocator: LocalFree for the ACL from SetEntriesInAclW,
  // FreeSid for the SID.
  LocalFree(acl);
  FreeSid(everyone);

  // Only the error matters here; the empty entry list is discarded.
  Dacl(u"MACHINE\\Software\\NoSuchKey", &error);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
