/*
 * Sends one file request, chosen by major function, through a device's stack and waits for it,
 * using a fresh user-mode IRP that names the file object and is freed afterwards.
 */
#include <kernel/FileRequest.h>
#include <kernel/SynchronousIrp.h>

namespace Kernel {

NTSTATUS SendFileRequest(PDEVICE_OBJECT device, PFILE_OBJECT file, UCHAR major) {
  PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  irp->RequestorMode = UserMode;
  irp->Tail.Overlay.OriginalFileObject = file;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = major;
  next->FileObject = file;
  NTSTATUS status = CallDriverAndWait(device, irp);
  IoFreeIrp(irp);
  return status;
}

}  // namespace Kernel
