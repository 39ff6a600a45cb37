// Requests on registry keys: open and create, values, enumeration, key
// information, deletion, change watches and the recorded DACL; and the
// declared bitness of a process, which decides its registry view.
#include <algorithm>
#include <cstring>
#include <memory>

#include <machine/Acl.h>
#include <machine/RegistryMessages.h>
#include <winerror.h>

#include "AccessRights.h"
#include "Daemon.h"
#include "Registry.h"
#include "RegistryPath.h"

namespace machine {

namespace {

// These two flags pick a view explicitly. ViewOf rejects a request that sets both of them.
constexpr uint32_t kViewFlag64 = 0x100;  // KEY_WOW64_64KEY
constexpr uint32_t kViewFlag32 = 0x200;  // KEY_WOW64_32KEY
// These are the disposition values OpenKey reports: created when its create branch made the key,
// opened in every other case.
constexpr uint32_t kCreatedNewKey = 1;
constexpr uint32_t kOpenedExistingKey = 2;
// Notify needs at least one of these four low bits and allows no bit outside them and the
// thread-agnostic bit. For example, 0x10000005 passes, while 0x10000000 and 0x20 both fail.
constexpr uint32_t kNotifyFilters = 0xF;
constexpr uint32_t kNotifyThreadAgnostic = 0x10000000;
// SetValue rejects any type number above this one.
constexpr uint32_t kTypeMax = 11;  // REG_QWORD
// KeyFor checks these rights against a handle's granted mask. Query serves QueryValue, EnumValue
// and QueryInfoKey. Set serves SetValue and DeleteValue. Create is checked only by OpenKey.
// Enumerate serves EnumKey, and notify serves Notify.
constexpr uint32_t kKeyQueryValue = 0x0001;
constexpr uint32_t kKeySetValue = 0x0002;
constexpr uint32_t kKeyCreateSubKey = 0x0004;
constexpr uint32_t kKeyEnumerateSubKeys = 0x0008;
constexpr uint32_t kKeyNotify = 0x0010;

// `value` is the constant a caller passes as a parent handle. `path` holds up to three leading
// logical components, and StartOf skips the empty ones.
struct Predefined {
  uint32_t value;
  std::u16string_view path[3];
};
// HKEY_CLASSES_ROOT is the machine's classes key; there is one user.
constexpr Predefined kPredefined[] = {
    {0x80000000u, {kMachineRoot, u"Software", u"Classes"}},
    {0x80000001u, {kUserRoot, kCurrentUserSid, {}}},
    {0x80000002u, {kMachineRoot, {}, {}}},
    {0x80000003u, {kUserRoot, {}, {}}},
};

// A request's bytes at offset; false when they overrun the message.
bool Bytes(const Request &request, size_t offset, size_t count, std::vector<uint8_t> &out) {
  // The offset is checked first, so `request.size - offset` cannot wrap around. For example, with
  // size 10, offset 8 and count 4, the call fails.
  if (offset > request.size || count > request.size - offset) return false;
  out.assign(request.data + offset, request.data + offset + count);
  return true;
}

// The predefined root a key handle names (sign-extended or not), or null.
const Predefined *PredefinedRoot(uint64_t key) {
  // A 32-bit constant may arrive sign-extended, so 0x80000002 also matches 0xFFFFFFFF80000002.
  for (const Predefined &root : kPredefined)
    if (key == root.value || key == (uint64_t{0xFFFFFFFF} << 32 | root.value)) return &root;
  return nullptr;
}

// The caller's key, when its handle was granted every one of `rights`.
KeyHandle *KeyFor(Registry &registry, ProcessRecord &caller, uint64_t handle, uint32_t rights, Reply &reply) {
  // When the lookup fails, the reply carries the registry's error and the null key is returned.
  // When any requested bit is missing from the mask, the reply is denied; for example, granted
  // 0x0001 and asked 0x0003 is denied.
  uint32_t error = 0;
  KeyHandle *key = registry.Key(caller.processId, handle, &error);
  if (!key) {
    reply.Fail(error);
  } else if ((key->access & rights) != rights) {
    reply.Fail(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return key;
}

// The reply is already failed when this returns null, so callers just return.
ProcessRecord *Caller(const Request &request, Reply &reply) {
  if (!request.from.process) reply.Fail(ERROR_ACCESS_DENIED);
  return request.from.process.get();
}

// The view a call reaches: its own flag, else the one it starts from. 32-bit
// Windows has one view, the unredirected one, and ignores the flags.
bool ViewOf(bool windows64Bit, uint32_t access, uint32_t inherited, uint32_t &viewBits) {
  // On 64-bit Windows, access 0x200 gives view 32, no flag gives the inherited view, and both
  // flags fail. On 32-bit Windows the result is always 64.
  bool wants64 = access & kViewFlag64, wants32 = access & kViewFlag32;
  if (wants64 && wants32) return false;
  viewBits = !windows64Bit ? 64 : wants64 ? 64 : wants32 ? 32 : inherited;
  return true;
}

// Where a path given relative to `parent` starts: its logical components
// and the view it inherits.
bool StartOf(Registry &registry, ProcessRecord &caller, uint64_t parent, std::vector<std::u16string> &logical,
             uint32_t &inheritedView, uint32_t &error) {
  // A predefined root starts in the caller's own bitness. So a 32-bit process opening
  // HKEY_LOCAL_MACHINE reaches the 32-bit view unless its access asks for 64.
  if (const Predefined *root = PredefinedRoot(parent)) {
    logical.clear();
    for (std::u16string_view part : root->path)
      if (!part.empty()) logical.emplace_back(part);
    inheritedView = caller.bitness;
    return true;
  }
  // Any other parent must be a handle this caller has open. The child starts from that key's
  // logical path and view.
  KeyHandle *key = registry.Key(caller.processId, parent, &error);
  if (!key) return false;
  logical = key->logicalPath;
  inheritedView = key->viewBits;
  return true;
}

// Resolves parent + relative path to a logical and a stored path.
bool Resolve(Registry &registry, ProcessRecord &caller, uint64_t parent, const std::u16string &path, uint32_t access,
             KeyHandle &out, std::vector<std::u16string> &stored, Reply &reply) {
  // The value 32 is only an initial value; StartOf sets `inherited` whenever it succeeds.
  uint32_t error = 0, inherited = 32;
  std::vector<std::u16string> relative;
  if (!StartOf(registry, caller, parent, out.logicalPath, inherited, error)) {
    reply.Fail(error);
    return false;
  }
  // A nonzero error from SplitKeyPath is reported as it is; a conflicting pair of view flags
  // becomes an invalid parameter.
  if ((error = SplitKeyPath(path, relative)) != 0 ||
      !ViewOf(registry.daemon().windows64Bit(), access, inherited, out.viewBits)) {
    reply.Fail(error ? error : ERROR_INVALID_PARAMETER);
    return false;
  }
  // The logical path is the parent's components followed by the relative ones. ViewPath turns it
  // and the view into the path the tree is searched with, so one logical key can sit at different
  // stored paths in each view.
  out.logicalPath.insert(out.logicalPath.end(), relative.begin(), relative.end());
  stored = ViewPath(out.logicalPath, out.viewBits);
  return true;
}

// The message is the fixed body, then pathUnits UTF-16 units, then securityBytes of descriptor.
// The descriptor is used only when this call creates the key.
void OpenKey(Registry &registry, const Request &request, Reply &reply) {
  const auto &body = request.As<RegOpenKeyRequest>();
  ProcessRecord *caller = Caller(request, reply);
  std::u16string path;
  std::vector<uint8_t> security;
  if (!caller) return;
  // The descriptor starts 2 bytes per path unit after the body. The product is widened to size_t
  // first.
  if (body.pathUnits > kMaxRegistryPathUnits || !request.Text(sizeof(body), body.pathUnits, path) ||
      !Bytes(request, sizeof(body) + size_t{body.pathUnits} * 2, body.securityBytes, security))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  KeyHandle key;
  std::vector<std::u16string> stored;
  if (!Resolve(registry, *caller, body.parent, path, body.access, key, stored, reply)) return;
  key.node = registry.tree().Find(stored);
  // The granted mask comes from the request's own access and does not depend on the parent's.
  key.access = GrantedKeyAccess(body.access);
  uint32_t disposition = kOpenedExistingKey;
  if (!key.node && (body.flags & kRegCreate)) {
    // A key made right below the parent handle needs KEY_CREATE_SUB_KEY
    // there; deeper ones are made below keys the system opens itself.
    std::vector<std::u16string> relative;
    SplitKeyPath(path, relative);
    // Take a parent handle with logical path [M, Software] and the path "A\B". The relative part
    // has 2 components, the logical path is [M, Software, A, B], and `first` is [M, Software, A].
    // If A exists, no right on the parent is needed; otherwise the parent needs
    // KEY_CREATE_SUB_KEY. Predefined parents skip this check.
    if (!relative.empty() && !PredefinedRoot(body.parent)) {
      std::vector<std::u16string> first(key.logicalPath.begin(),
                                        key.logicalPath.end() - static_cast<ptrdiff_t>(relative.size()) + 1);
      if (!registry.tree().Find(ViewPath(first, key.viewBits)) &&
          !KeyFor(registry, *caller, body.parent, kKeyCreateSubKey, reply))
        return;
    }
    // Creation and the descriptor are two separate changes. If the second one fails, the key stays
    // created but the reply fails.
    uint32_t error = registry.Change({RegistryChange::Kind::CreateKey, stored, {}, 0, {}, RegistryTimeNow()});
    if (error == 0 && !security.empty())
      error = registry.Change({RegistryChange::Kind::SetSecurity, stored, {}, 0, security, RegistryTimeNow()});
    if (error != 0) return reply.Fail(error);
    // The node is looked up again because the tree only holds the key after the change.
    key.node = registry.tree().Find(stored);
    disposition = kCreatedNewKey;
  }
  // Without the create flag, a missing key fails as not found.
  if (!key.node) return reply.Fail(ERROR_FILE_NOT_FOUND);
  auto &out = reply.Start<RegKeyReply>(Op::RegOpenKey);
  // The registry assigns the handle value for this caller's process.
  out.key = registry.AddKey(caller->processId, std::move(key));
  out.disposition = disposition;
}

void CloseKey(Registry &registry, const Request &request, Reply &reply) {
  ProcessRecord *caller = Caller(request, reply);
  uint32_t error = 0;
  uint64_t handle = request.As<HandleRequest>().handle;
  if (!caller) return;
  // A key deleted meanwhile still closes.
  if (!registry.Key(caller->processId, handle, &error) && error != ERROR_KEY_DELETED) return reply.Fail(error);
  registry.CloseKey(caller->processId, handle);
}

// The key and value name of a value request.
KeyHandle *ValueTarget(Registry &registry, const Request &request, Reply &reply, std::u16string &name,
                       uint32_t rights) {
  // The value name follows the fixed body. SetValue's data follows the name.
  const auto &body = request.As<RegValueRequest>();
  ProcessRecord *caller = Caller(request, reply);
  if (!caller) return nullptr;
  if (body.nameUnits > kMaxRegistryValueNameUnits || !request.Text(sizeof(body), body.nameUnits, name)) {
    reply.Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return KeyFor(registry, *caller, body.key, rights, reply);
}

// The reply carries the fixed header, then the name units (only for enumeration), then the data
// bytes. Queries report nameUnits as 0.
void AnswerValue(Reply &reply, Op op, const RegistryValue &value, bool withName) {
  auto &out = reply.Start<RegValueReply>(op);
  out.type = value.type;
  out.dataBytes = static_cast<uint32_t>(value.data.size());
  out.nameUnits = withName ? static_cast<uint32_t>(value.name.size()) : 0;
  if (withName) reply.Append(value.name.data(), value.name.size() * 2);
  reply.Append(value.data.data(), value.data.size());
}

void QueryValue(Registry &registry, const Request &request, Reply &reply) {
  std::u16string name;
  KeyHandle *key = ValueTarget(registry, request, reply, name, kKeyQueryValue);
  if (!key) return;
  // A name that the key's node does not hold fails as not found.
  const RegistryValue *value = key->node->FindValue(name);
  if (!value) return reply.Fail(ERROR_FILE_NOT_FOUND);
  AnswerValue(reply, Op::RegQueryValue, *value, false);
}

void SetValue(Registry &registry, const Request &request, Reply &reply) {
  const auto &body = request.As<RegValueRequest>();
  std::u16string name;
  std::vector<uint8_t> data;
  KeyHandle *key = ValueTarget(registry, request, reply, name, kKeySetValue);
  if (!key) return;
  // The data starts right after the 2 * nameUnits bytes of the name.
  if (body.type > kTypeMax || body.dataBytes > kMaxRegistryValueBytes ||
      !Bytes(request, sizeof(body) + size_t{body.nameUnits} * 2, body.dataBytes, data))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  // The change addresses the node's current stored path, not the logical path the handle was
  // opened with.
  uint32_t error = registry.Change(
      {RegistryChange::Kind::SetValue, key->node->Path(), name, body.type, std::move(data), RegistryTimeNow()});
  if (error) reply.Fail(error);
}

void DeleteValue(Registry &registry, const Request &request, Reply &reply) {
  std::u16string name;
  // Deleting a value needs the same set-value right as setting one.
  KeyHandle *key = ValueTarget(registry, request, reply, name, kKeySetValue);
  if (!key) return;
  uint32_t error = registry.Change({RegistryChange::Kind::DeleteValue, key->node->Path(), name, 0, {}, RegistryTimeNow()});
  if (error) reply.Fail(error);
}

void DeleteKey(Registry &registry, const Request &request, Reply &reply) {
  const auto &body = request.As<RegDeleteKeyRequest>();
  ProcessRecord *caller = Caller(request, reply);
  std::u16string path;
  if (!caller) return;
  if (body.nameUnits > kMaxRegistryPathUnits || !request.Text(sizeof(body), body.nameUnits, path))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  // The key itself is not deleted through an empty name.
  if (path.empty()) return reply.Fail(ERROR_INVALID_PARAMETER);
  KeyHandle target;
  std::vector<std::u16string> stored;
  // The parent may be a predefined root or an open handle. Here body.access only chooses the view.
  if (!Resolve(registry, *caller, body.key, path, body.access, target, stored, reply)) return;
  uint32_t error = registry.Change({RegistryChange::Kind::DeleteKey, stored, {}, 0, {}, RegistryTimeNow()});
  if (error) reply.Fail(error);
}

KeyHandle *EnumTarget(Registry &registry, const Request &request, Reply &reply, uint32_t rights) {
  ProcessRecord *caller = Caller(request, reply);
  if (!caller) return nullptr;
  return KeyFor(registry, *caller, request.As<RegEnumRequest>().key, rights, reply);
}

void EnumKey(Registry &registry, const Request &request, Reply &reply) {
  KeyHandle *key = EnumTarget(registry, request, reply, kKeyEnumerateSubKeys);
  if (!key) return;
  uint32_t index = request.As<RegEnumRequest>().index;
  // The index counts entries in the container's iteration order, walking from its start on every
  // call. For example, index 2 names the third child.
  const auto &children = key->node->children;
  // An index past the end answers with ERROR_NO_MORE_ITEMS, which ends a caller's enumeration.
  if (index >= children.size()) return reply.Fail(ERROR_NO_MORE_ITEMS);
  const RegistryNode &child = *std::next(children.begin(), index)->second;
  auto &out = reply.Start<RegNameReply>(Op::RegEnumKey);
  out.lastWriteTime = child.lastWriteTime;
  out.nameUnits = static_cast<uint32_t>(child.name.size());
  reply.Append(child.name.data(), child.name.size() * 2);
}

void EnumValue(Registry &registry, const Request &request, Reply &reply) {
  KeyHandle *key = EnumTarget(registry, request, reply, kKeyQueryValue);
  if (!key) return;
  uint32_t index = request.As<RegEnumRequest>().index;
  if (index >= key->node->values.size()) return reply.Fail(ERROR_NO_MORE_ITEMS);
  AnswerValue(reply, Op::RegEnumValue, key->node->values[index], true);
}

void QueryInfoKey(Registry &registry, const Request &request, Reply &reply) {
  ProcessRecord *caller = Caller(request, reply);
  if (!caller) return;
  // Key information needs the query-value right.
  KeyHandle *key = KeyFor(registry, *caller, request.As<HandleRequest>().handle, kKeyQueryValue, reply);
  if (!key) return;
  const RegistryNode &node = *key->node;
  auto &out = reply.Start<RegInfoReply>(Op::RegQueryInfoKey);
  // Counts and name maxima are in UTF-16 units; value sizes are in bytes.
  out.subKeys = static_cast<uint32_t>(node.children.size());
  for (const auto &[folded, child] : node.children)
    out.maxSubKeyUnits = std::max(out.maxSubKeyUnits, static_cast<uint32_t>(child->name.size()));
  out.values = static_cast<uint32_t>(node.values.size());
  for (const RegistryValue &value : node.values) {
    out.maxValueNameUnits = std::max(out.maxValueNameUnits, static_cast<uint32_t>(value.name.size()));
    out.maxValueBytes = std::max(out.maxValueBytes, static_cast<uint32_t>(value.data.size()));
  }
  out.securityBytes = static_cast<uint32_t>(node.security.size());
  out.lastWriteTime = node.lastWriteTime;
}

void Notify(Registry &registry, const Request &request, Reply &reply) {
  const auto &body = request.As<RegNotifyRequest>();
  ProcessRecord *caller = Caller(request, reply);
  if (!caller) return;
  if ((body.filter & kNotifyFilters) == 0 || (body.filter & ~(kNotifyFilters | kNotifyThreadAgnostic)) != 0)
    return reply.Fail(ERROR_INVALID_PARAMETER);
  KeyHandle *key = KeyFor(registry, *caller, body.key, kKeyNotify, reply);
  if (!key) return;
  // The event handle must name an Event in the caller's own handle table.
  Object *event = caller->handles.Find(body.event);
  if (!event || event->type != ObjectType::Event) return reply.Fail(ERROR_INVALID_HANDLE);
  // The watch holds its own reference on the event, taken before Watch records it.
  registry.daemon().objects().AddReference(event);
  // A thread-agnostic watch is stored with thread 0. Otherwise the watch carries the calling
  // thread, which ThreadEnded later passes to the registry.
  registry.Watch({caller->processId, body.key, (body.filter & kNotifyThreadAgnostic) ? 0 : body.thread, key->node,
                  body.subtree != 0, body.filter & kNotifyFilters, event});
}

void ThreadEnded(Registry &registry, const Request &request, Reply &reply) {
  if (ProcessRecord *caller = Caller(request, reply))
    registry.ThreadEnded(caller->processId, request.As<RegThreadEndedRequest>().thread);
}

// A key's recorded security descriptor (none: empty), read with
// READ_CONTROL and replaced with WRITE_DAC; a replacement must be a
// self-relative descriptor whose DACL parses.
constexpr uint32_t kReadControl = 0x00020000;
constexpr uint32_t kWriteDac = 0x00040000;
constexpr uint16_t kSelfRelative = 0x8000;

void GetSecurity(Registry &registry, const Request &request, Reply &reply) {
  ProcessRecord *caller = Caller(request, reply);
  if (!caller) return;
  KeyHandle *key = KeyFor(registry, *caller, request.As<HandleRequest>().handle, kReadControl, reply);
  if (!key) return;
  // A key with no recorded descriptor answers with 0 bytes and no payload.
  reply.Start<RegSecurityReply>(Op::RegGetSecurity).securityBytes = static_cast<uint32_t>(key->node->security.size());
  reply.Append(key->node->security.data(), key->node->security.size());
}

bool SelfRelativeWithDacl(const std::vector<uint8_t> &descriptor) {
  // The revision byte at offset 0 must be 1, the control word is at offset 2, and the DACL offset
  // is at offset 16.
  constexpr size_t kHeader = 20;  // SECURITY_DESCRIPTOR_RELATIVE
  if (descriptor.size() < kHeader || descriptor[0] != 1) return false;
  uint16_t control;
  uint32_t daclOffset;
  std::memcpy(&control, descriptor.data() + 2, 2);
  std::memcpy(&daclOffset, descriptor.data() + 16, 4);
  // A DACL offset of zero fails, as does any offset that does not point past the header and inside
  // the buffer. For example, with size 64 and offset 20, the ACL is parsed from the remaining 44
  // bytes.
  if (!(control & kSelfRelative) || daclOffset < kHeader || daclOffset >= descriptor.size()) return false;
  return ParseAcl(descriptor.data() + daclOffset, descriptor.size() - daclOffset).has_value();
}

void SetSecurity(Registry &registry, const Request &request, Reply &reply) {
  const auto &body = request.As<RegSetSecurityRequest>();
  ProcessRecord *caller = Caller(request, reply);
  std::vector<uint8_t> descriptor;
  if (!caller) return;
  // The descriptor is checked before the key's WRITE_DAC right is.
  if (body.securityBytes > kMaxRegistryValueBytes || !Bytes(request, sizeof(body), body.securityBytes, descriptor) ||
      !SelfRelativeWithDacl(descriptor))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  KeyHandle *key = KeyFor(registry, *caller, body.key, kWriteDac, reply);
  if (!key) return;
  // The whole recorded descriptor is replaced.
  uint32_t error = registry.Change(
      {RegistryChange::Kind::SetSecurity, key->node->Path(), {}, 0, std::move(descriptor), RegistryTimeNow()});
  if (error) reply.Fail(error);
}

void ProcessBitness(Daemon &daemon, const Request &request, Reply &reply) {
  ProcessRecord *caller = Caller(request, reply);
  if (!caller) return;
  uint64_t handle = request.As<HandleRequest>().handle;
  ProcessRecord *target = caller;
  // Handle 0 means the caller itself. Any other handle must be a Process object of the caller
  // whose process record can still be found.
  if (handle != 0) {
    Object *object = caller->handles.Find(handle);
    target = object && object->type == ObjectType::Process ? daemon.processes().Find(object->processId) : nullptr;
  }
  if (!target) return reply.Fail(ERROR_INVALID_HANDLE);
  auto &answer = reply.Start<BitnessReply>(Op::ProcessBitness);
  answer.bitness = target->bitness;
  // wow64 is set only when Windows is 64-bit and the target is 32-bit.
  answer.wow64 = daemon.windows64Bit() && target->bitness == 32 ? 1 : 0;
}

}  // namespace

std::shared_ptr<Registry> RegisterRegistryService(Daemon &daemon) {
  using namespace std::placeholders;
  auto registry = std::make_shared<Registry>(daemon);
  // Each registered lambda holds its own copy of the registry pointer, so the registry lives as
  // long as any route or the returned pointer.
  auto route = [&](Op op, size_t bodySize, void (*handler)(Registry &, const Request &, Reply &)) {
    daemon.Register(op, bodySize,
                    [registry, handler](const Request &request, Reply &reply) { handler(*registry, request, reply); });
  };
  route(Op::RegOpenKey, sizeof(RegOpenKeyRequest), OpenKey);
  route(Op::RegCloseKey, sizeof(HandleRequest), CloseKey);
  route(Op::RegQueryValue, sizeof(RegValueRequest), QueryValue);
  route(Op::RegSetValue, sizeof(RegValueRequest), SetValue);
  route(Op::RegDeleteValue, sizeof(RegValueRequest), DeleteValue);
  route(Op::RegDeleteKey, sizeof(RegDeleteKeyRequest), DeleteKey);
  route(Op::RegEnumKey, sizeof(RegEnumRequest), EnumKey);
  route(Op::RegEnumValue, sizeof(RegEnumRequest), EnumValue);
  route(Op::RegQueryInfoKey, sizeof(HandleRequest), QueryInfoKey);
  route(Op::RegNotify, sizeof(RegNotifyRequest), Notify);
  route(Op::RegThreadEnded, sizeof(RegThreadEndedRequest), ThreadEnded);
  route(Op::RegGetSecurity, sizeof(HandleRequest), GetSecurity);
  route(Op::RegSetSecurity, sizeof(RegSetSecurityRequest), SetSecurity);
  // ProcessBitness works on the Daemon rather than the Registry, so it is bound directly instead
  // of going through route.
  daemon.Register(Op::ProcessBitness, sizeof(HandleRequest), std::bind(ProcessBitness, std::ref(daemon), _1, _2));
  return registry;
}

}  // namespace machine
