// The trust check: a program names a file by its canonical Windows path;
// the daemon reads it from the machine's drive, takes its SHA-256 digest
// and looks it up in the Trust/ catalogs, which programs cannot write (the
// folder lies outside drive_c), or among the files the machine placed as
// the system's own. Catalogs are read at each check, so one that a tool
// installs counts at once.
#include <machine/DrivePath.h>
#include <machine/NotificationMessages.h>
#include <machine/TrustStore.h>
#include <winerror.h>

#include <algorithm>

#include "Daemon.h"

namespace machine {

namespace {

void Verify(Daemon &daemon, const SystemFiles &systemFiles, const Request &request, Reply &reply) {
  const auto &body = request.As<TrustVerifyRequest>();
  std::u16string path;
  if (body.pathUnits == 0 || body.pathUnits > kMaxTrustPathUnits || !request.Text(sizeof body, body.pathUnits, path))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  auto &out = reply.Start<TrustVerifyReply>(Op::TrustVerify);
  const DrivePath file = ResolveDrivePath(daemon.root(), path);
  const std::optional<Sha256Digest> digest = file.Exists() ? DigestOfFile(file.hostPath) : std::nullopt;
  out.readable = digest.has_value();
  const auto &system = systemFiles.digests;
  out.trusted =
      digest && (IsTrusted(daemon.root(), *digest) || std::find(system.begin(), system.end(), *digest) != system.end());
}

}  // namespace

void RegisterTrustService(Daemon &daemon, std::shared_ptr<const SystemFiles> systemFiles) {
  daemon.Register(
      Op::TrustVerify, sizeof(TrustVerifyRequest),
      [&daemon, systemFiles](const Request &request, Reply &reply) { Verify(daemon, *systemFiles, request, reply); });
}

}  // namespace machine
