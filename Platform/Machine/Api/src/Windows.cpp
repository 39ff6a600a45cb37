// The Machine API's calls on windows: the registry's list.
#include <machine/Machine.h>

#include <cstring>

namespace machine {

std::vector<WindowEntry> Machine::Windows() {
  EmptyRequest request{HeaderFor<EmptyRequest>(Op::ListWindows)};
  std::vector<uint8_t> reply;
  std::vector<WindowEntry> out;
  if (!Call(&request, sizeof(request), reply) || reply.size() < sizeof(ListReply)) return out;
  const auto *list = reinterpret_cast<const ListReply *>(reply.data());
  if (list->reply.error != 0 || reply.size() < sizeof(ListReply) + size_t{list->count} * sizeof(WindowEntry)) return out;
  out.resize(list->count);
  std::memcpy(out.data(), reply.data() + sizeof(ListReply), out.size() * sizeof(WindowEntry));
  return out;
}

}  // namespace machine
