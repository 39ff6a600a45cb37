// The tests' reading of a key's recorded DACL, by its object name.
#pragma once

#include <gtest/gtest.h>

#include <aclapi.h>

#include <vector>

#include <machine/Acl.h>

#include "Utilities/Storage/StringT.h"

inline std::vector<machine::AceEntry> KeyAclEntries(const VN::StringW &objectName) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_EQ(GetNamedSecurityInfoW(objectName.GetChars(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  std::vector<machine::AceEntry> entries;
  if (dacl) entries = *machine::ParseAcl(dacl, dacl->AclSize);
  LocalFree(descriptor);
  return entries;
}

// The instance keys' entry: the authenticated users (S-1-5-11) read and
// write, inherited; and no entry for everyone (S-1-1-0).
inline void ExpectInstanceAccessEntry(const VN::StringW &objectName) {
  const auto authenticatedUsers = machine::MakeSid(5, {11}), everyone = machine::MakeSid(1, {0});
  size_t found = 0;
  for (const machine::AceEntry &entry : KeyAclEntries(objectName)) {
    EXPECT_NE(entry.sid, everyone);
    if (entry.sid != authenticatedUsers) continue;
    ++found;
    EXPECT_EQ(entry.type, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(entry.mask, static_cast<ACCESS_MASK>(KEY_READ | KEY_WRITE));
    EXPECT_EQ(entry.flags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  }
  EXPECT_EQ(found, 1u);
}
