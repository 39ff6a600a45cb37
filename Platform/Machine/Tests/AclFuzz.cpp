// libFuzzer entry for the ACL reader the daemon runs on a pipe's DACL from a
// request: any bytes are refused or read as entries that rebuild into an
// ACL that reads back as the same entries, and the access check of them
// answers for every user.
#include <cstdint>
#include <cstdlib>

#include <machine/Acl.h>
#include <machine/Tokens.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const auto entries = machine::ParseAcl(data, size);
  if (!entries) return 0;
  const std::vector<uint8_t> rebuilt = machine::BuildAcl(*entries);
  const auto again = machine::ParseAcl(rebuilt.data(), rebuilt.size());
  if (!again || machine::BuildAcl(*again) != rebuilt) std::abort();
  for (auto user : {machine::MachineUser::Interactive, machine::MachineUser::Anonymous})
    machine::AccessAllowed(*entries, machine::TokenOf(user), machine::FileAccessOf(0xC0000000u));
  return 0;
}
