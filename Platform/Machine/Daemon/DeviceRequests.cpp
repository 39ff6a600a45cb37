// Serving requests: listing interfaces, opening device files (the create
// on a kernel worker, the handle from the loop), mapping the shared heap,
// and device controls from the check and copy on the loop to the IRP a
// kernel worker sends.
#include "DeviceService.h"

#include "AccessRights.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

#include <kernel/CallerBuffers.h>
#include <kernel/DeviceInterfaces.h>
#include <machine/Futex.h>
#include <machine/LatencyProbe.h>
#include <machine/QualityOfService.h>
#include <machine/StatusMapping.h>
#include <machine/Text.h>
#include <wdm.h>
#include <winerror.h>
#include <winioctl.h>

#include "DeviceServiceParts.h"

namespace machine {

namespace {

constexpr uint32_t kMaxPathUnits = 1024;
constexpr uint32_t kFileReadData = 0x0001;
constexpr uint32_t kFileWriteData = 0x0002;

UNICODE_STRING Counted(std::u16string &text) {
  auto bytes = static_cast<USHORT>(text.size() * sizeof(WCHAR));
  return {bytes, bytes, text.data()};
}

}  // namespace

uint32_t DeviceService::IssuingThread(const IoRequest *request) { return request->threadId; }

void DeviceService::ListInterfaces(const Request &request, Reply &reply) {
  const auto &body = request.As<ListDeviceInterfacesRequest>();
  std::u16string text;
  uint32_t count = 0;
  for (const Kernel::DeviceInterface &found : Kernel::EnabledDeviceInterfaces()) {
    if (!body.anyCategory && std::memcmp(&found.category, body.category, sizeof body.category) != 0) continue;
    if (sizeof(ListReply) + (text.size() + found.path.size() + 1) * sizeof(char16_t) > kMaxMessage) break;
    text += found.path;
    text.push_back(u'\0');
    ++count;
  }
  reply.Start<ListReply>(Op::ListDeviceInterfaces).count = count;
  reply.Append(text.data(), text.size() * sizeof(char16_t));
}

// The create goes to a kernel worker; the answer follows from the loop once
// the driver has decided.
void DeviceService::Open(const Request &request, Reply &reply) {
  const auto &body = request.As<OpenDeviceRequest>();
  ProcessRecord *process = request.from.process.get();
  std::u16string path;
  if (body.pathUnits > kMaxPathUnits || !request.Text(sizeof body, body.pathUnits, path))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  Kernel::DeviceInterface found;
  if (!host_ || !Kernel::FindDeviceInterface(path, found)) return reply.Fail(ERROR_FILE_NOT_FOUND);
  auto file = std::make_unique<File>();
  // As on Windows, the file names the interface's device and its requests
  // go to the top of that device's stack (a function driver above a PDO).
  file->device = IoGetAttachedDevice(found.device);
  file->fileObject.DeviceObject = found.device;
  file->path = found.path;
  file->fileName = found.reference.empty() ? u"" : u"\\" + found.reference;
  file->fileObject.FileName = Counted(file->fileName);
  file->qualityOfService = body.qualityOfService;
  StartOpen(request, reply, std::move(file), body.access, body.flags);
}

// A create relative to an open file of the caller (KsCreatePin's): the new
// file goes to the same device with the related FILE_OBJECT and the name's
// bytes as they came. It holds the related file's object, as a FILE_OBJECT
// holds its RelatedFileObject on Windows, so that the related file is
// cleaned up and closed only after it.
void DeviceService::OpenRelated(const Request &request, Reply &reply) {
  const auto &body = request.As<OpenRelatedDeviceRequest>();
  ProcessRecord *process = request.from.process.get();
  if (body.nameBytes > kMaxRelatedNameBytes || request.size - sizeof body != body.nameBytes)
    return reply.Fail(ERROR_INVALID_PARAMETER);
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  File *related = FileOf(process, body.related);
  if (related == nullptr) return reply.Fail(ERROR_INVALID_HANDLE);
  auto file = std::make_unique<File>();
  file->device = related->device;
  file->fileObject.DeviceObject = related->fileObject.DeviceObject;
  file->fileObject.RelatedFileObject = &related->fileObject;
  file->related = related->object;
  file->path = related->path + u" (related)";
  file->fileName.resize((body.nameBytes + 1) / sizeof(char16_t));
  if (body.nameBytes != 0) std::memcpy(file->fileName.data(), request.data + sizeof body, body.nameBytes);
  auto bytes = static_cast<USHORT>(body.nameBytes);
  file->fileObject.FileName = {bytes, bytes, file->fileName.data()};
  daemon_.objects().AddReference(file->related);
  StartOpen(request, reply, std::move(file), body.access, body.flags);
}

// Loop thread: the file object, its FILE_OBJECT's flags and rights, and the
// create sent from a kernel worker.
void DeviceService::StartOpen(const Request &request, Reply &reply, std::unique_ptr<File> file, uint32_t desired,
                              uint32_t flags) {
  ProcessRecord *process = request.from.process.get();
  auto created = daemon_.objects().Create(ObjectType::File, 0, 0, u"");
  if (!created.object) {
    ReleaseRelated(*file);
    return reply.Fail(created.error);
  }
  file->object = created.object;
  file->requestor = RequestorFor(process);
  file->synchronous = !(flags & kOverlappedIo);
  FILE_OBJECT &fileObject = file->fileObject;
  fileObject.Type = 5;
  fileObject.Size = sizeof(FILE_OBJECT);
  fileObject.Flags = file->synchronous ? FO_SYNCHRONOUS_IO : 0;
  uint32_t access = GrantedAccess(ObjectType::File, desired);
  fileObject.ReadAccess = (access & kFileReadData) != 0;
  fileObject.WriteAccess = (access & kFileWriteData) != 0;

  reply.deferred = true;
  ReplyTo to = ReplyToOf(request);
  uint32_t processId = process->processId;
  bool inherit = flags & kInherit;
  // The FILE_OBJECT's address is the driver's name for the file: the File
  // is never moved, only handed on (to the worker, then back to the loop).
  // It counts as open on its stack from here (fault fix: a departed
  // device's REMOVE_DEVICE, sent while a create was still on its way to
  // the driver, deleted the device the create then reached).
  {
    std::lock_guard guard(lock_);
    opening_.insert(file.get());
  }
  host_->QueueWork([this, opening = file.release(), processId, to, access, inherit] {
    NTSTATUS status = SendFileRequest(*opening, IRP_MJ_CREATE);
    daemon_.recorder().Record(Ring::Irps, "create " + ToUtf8(opening->path) + " by " + std::to_string(processId) +
                                              ", " + QualityOfServiceText(opening->qualityOfService) +
                                              (NT_SUCCESS(status) ? "" : " refused"));
    daemon_.Post([this, opening, processId, to, access, inherit, status] {
      FinishOpen(std::unique_ptr<File>(opening), processId, to, status, access, inherit);
    });
  });
}

// Loop thread: a file's hold on the file it was created relative to.
void DeviceService::ReleaseRelated(File &file) {
  if (file.related == nullptr) return;
  daemon_.objects().Release(file.related);
  file.related = nullptr;
}

// Loop thread. A caller that went away meanwhile (its process died, its
// channel closed) gets no handle: the file is cleaned up and closed.
void DeviceService::FinishOpen(std::unique_ptr<File> file, uint32_t processId, ReplyTo to, NTSTATUS status,
                               uint32_t access, bool inherit) {
  Object *object = file->object;
  {
    std::lock_guard guard(lock_);
    opening_.erase(file.get());
    if (NT_SUCCESS(status)) files_[object] = std::move(file);
  }
  if (!NT_SUCCESS(status)) {
    daemon_.objects().Release(object);
    ReleaseRelated(*file);
    // A departed device may have waited for this create.
    if (pnp_) pnp_->FilesChanged();
    return Answer(to, Win32ErrorOfStatus(status));
  }
  ++counters_.files;
  ProcessRecord *process = daemon_.processes().Find(processId);
  if (process == nullptr || !process->running || connectionGenerations_[to.fd] != to.connection) {
    daemon_.objects().Release(object);
    return;
  }
  uint64_t handle = process->handles.Insert(object, inherit, access);
  Reply reply;
  auto &out = reply.Start<ObjectReply>(Op::OpenDevice);
  out.handle = handle;
  out.slot = object->slot;
  out.type = static_cast<uint32_t>(ObjectType::File);
  out.access = access;
  daemon_.Send(to.fd, to.op, to.sequence, reply);
}

void DeviceService::MapHeap(const Request &request, Reply &reply) {
  const auto &body = request.As<MapSharedHeapRequest>();
  ProcessRecord *process = request.from.process.get();
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  std::shared_ptr<DeviceRequestor> requestor = RequestorFor(process);
  if (requestor->HasHeap()) return reply.Fail(ERROR_ALREADY_EXISTS);
  int fd = requestor->CreateHeap(body.base, body.bytes);
  if (fd < 0) return reply.Fail(ERROR_INVALID_PARAMETER);
  reply.passFd = fd;
  // The reply goes out before posted work runs.
  daemon_.Post([fd] { close(fd); });
}

// The loop checks and copies; a kernel worker calls the driver. A
// synchronous caller hears "accepted" at once and waits on its block.
void DeviceService::Control(const Request &request, Reply &reply) {
  const auto &body = request.As<DeviceControlRequest>();
  ProcessRecord *process = request.from.process.get();
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  File *file = FileOf(process, body.handle);
  if (file == nullptr) return reply.Fail(ERROR_INVALID_HANDLE);
  if (!AccessAllows(process->handles.FindEntry(body.handle)->access, body.code))
    return reply.Fail(ERROR_ACCESS_DENIED);
  std::shared_ptr<DeviceRequestor> requestor = RequestorFor(process);
  RequestFields fields{body.block,    body.code,       body.inputLength,  body.outputLength,
                       body.threadId, body.overlapped, body.inputAddress, body.outputAddress};
  IoBlock *block = BlockOf(*requestor, fields);
  if (block == nullptr) return reply.Fail(ERROR_INVALID_PARAMETER);
  // Requests a ring holds were posted before this one.
  DrainRings(process->processId, file);
  IoRequest *io = MakeRequest(*file, std::move(requestor), block, fields, body.flags & kNotifyCompletion);
  if (!file->synchronous) {
    io->replyTo = ReplyToOf(request);
    reply.deferred = true;
  }
  if (Queue(io)) host_->QueueWork([this, io] { Dispatch(io); });
}

// The code's access bits: FILE_READ_ACCESS needs FILE_READ_DATA granted,
// FILE_WRITE_ACCESS FILE_WRITE_DATA, as the I/O manager checks.
bool DeviceService::AccessAllows(uint32_t access, uint32_t code) {
  uint32_t required = (code >> 14) & (kFileReadData | kFileWriteData);
  return (access & required) == required;
}

IoBlock *DeviceService::BlockOf(DeviceRequestor &requestor, const RequestFields &fields) {
  uint64_t bytes = IoBlock::Bytes(fields.inputLength, fields.outputLength);
  return fields.block % alignof(IoBlock) == 0 && fields.block >= kSharedHeapHeaderBytes
             ? static_cast<IoBlock *>(requestor.HeapRange(fields.block, bytes))
             : nullptr;
}

// Both buffers are copied out of the block here, once: the program may
// change the block at any time, the driver sees what was read now.
DeviceService::IoRequest *DeviceService::MakeRequest(File &file, std::shared_ptr<DeviceRequestor> requestor,
                                                     IoBlock *block, const RequestFields &fields, bool notify) {
  auto *io = new IoRequest(*this);
  io->file = &file;
  io->requestor = std::move(requestor);
  io->block = block;
  io->blockOutput = reinterpret_cast<uint8_t *>(block) + IoBlock::OutputOffset(fields.inputLength);
  io->notify = notify;
  io->threadId = fields.threadId;
  io->overlapped = fields.overlapped;
  io->code = fields.code;
  io->callerBuffers = {fields.inputAddress, fields.outputAddress};
  io->requestor->BeforeReadingBlock();
  const uint8_t *input = reinterpret_cast<const uint8_t *>(block + 1);
  io->input.assign(input, input + fields.inputLength);
  io->output.assign(io->blockOutput, io->blockOutput + fields.outputLength);
  return io;
}

bool DeviceService::Queue(IoRequest *io) {
  File &file = *io->file;
  std::lock_guard guard(lock_);
  ++file.outstanding;
  ++counters_.requests;
  bool dispatchNow = !file.synchronous || (file.active.empty() && file.queued.empty());
  if (dispatchNow) {
    file.active.insert(io);
    ++file.dispatching;
  } else
    file.queued.push_back(io);
  return dispatchNow;
}

void DeviceService::CompleteBlock(DeviceRequestor &requestor, IoBlock *block, NTSTATUS status) {
  block->status = status;
  block->information = 0;
  requestor.CompletionWritten();
  block->state.store(kIoComplete);
  if (block->waiters.load() != 0) FutexWakeAll(&block->state);
}

// A kernel worker thread, in the requestor's context.
void DeviceService::Dispatch(IoRequest *io) {
  File &file = *io->file;
  RecordKsRequest(*io);
  io->block->dispatchedAt = ProbeNanoseconds();
  {
    Kernel::RequestorScope scope(io->requestor.get());
    PIRP irp = IoBuildDeviceIoControlRequest(
        io->code, file.device, io->input.empty() ? nullptr : io->input.data(), static_cast<ULONG>(io->input.size()),
        io->output.empty() ? nullptr : io->output.data(), static_cast<ULONG>(io->output.size()), FALSE,
        &io->completion.reference.Event, &io->status);
    if (irp == nullptr) {
      io->status.Status = STATUS_INSUFFICIENT_RESOURCES;
      Publish(io);
    } else {
      irp->RequestorMode = UserMode;
      irp->Tail.Overlay.OriginalFileObject = &file.fileObject;
      IoGetNextIrpStackLocation(irp)->FileObject = &file.fileObject;
      Kernel::SetCallerBuffers(irp, io->callerBuffers);
      // Runs before the IRP is freed: from then on a cancel must not touch it.
      IoSetCompletionRoutine(
          irp,
          [](PDEVICE_OBJECT, PIRP, PVOID context) -> NTSTATUS {
            auto *request = static_cast<IoRequest *>(context);
            std::lock_guard guard(request->guard);
            request->irp = nullptr;
            return STATUS_SUCCESS;
          },
          io, TRUE, TRUE, TRUE);
      {
        // A cancel that came before the IRP existed marks it cancelled; the
        // driver sees Irp->Cancel when it would pend it.
        std::lock_guard guard(io->guard);
        io->irp = irp;
        if (io->cancelRequested) IoCancelIrp(irp);
      }
      IoCallDriver(file.device, irp);
    }
  }
  bool cleanup;
  {
    std::lock_guard guard(lock_);
    cleanup = --file.dispatching == 0 && file.closing;
  }
  if (cleanup) host_->QueueWork([this, held = &file] { Cleanup(held); });
  if (io->replyTo) {
    ReplyTo to = *io->replyTo;
    daemon_.Post([this, to] { Answer(to, 0); });
  }
  Release(io);
}

// Kernel-streaming requests go into the IRP ring with their file object (as
// the create and close lines name it), set and id.
void DeviceService::RecordKsRequest(const IoRequest &io) {
  const char *name = io.code == IOCTL_KS_PROPERTY       ? "property"
                     : io.code == IOCTL_KS_ENABLE_EVENT  ? "enable event"
                     : io.code == IOCTL_KS_DISABLE_EVENT ? "disable event"
                     : (io.code >> 16) == FILE_DEVICE_KS ? "request"
                                                         : nullptr;
  if (name == nullptr) return;
  char line[200];
  int length = std::snprintf(line, sizeof line, "ks %s 0x%08X by %u on %s", name, io.code, io.requestor->ProcessId(),
                             Hex(&io.file->fileObject).c_str());
  if (io.input.size() >= sizeof(GUID) + 2 * sizeof(ULONG)) {
    GUID set;
    ULONG id, flags;
    std::memcpy(&set, io.input.data(), sizeof set);
    std::memcpy(&id, io.input.data() + sizeof set, sizeof id);
    std::memcpy(&flags, io.input.data() + sizeof set + sizeof id, sizeof flags);
    std::snprintf(line + length, sizeof line - length, ": {%08X-%04X-%04X-...} id %u flags 0x%X", set.Data1, set.Data2,
                  set.Data3, id, flags);
  }
  daemon_.recorder().Record(Ring::Irps, line);
}

}  // namespace machine
