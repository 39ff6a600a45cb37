// Window pictures: each process hands over its top-level windows' surfaces
// (memory files of the display driver), which stay mapped here read-only, so
// a screenshot of a window, or of the desktop composed in z-order, is taken
// without the program's help, even while it sleeps in a wait. A picture
// goes with its process, and with its window once the registry has
// forgotten that.
#include "Daemon.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <machine/MachineConfig.h>
#include <machine/SurfaceMessages.h>
#include <winerror.h>

#include "WindowRegistry.h"

namespace machine {

namespace {

// A surface mapped read-only; the mapping keeps the memory file alive after
// its descriptor is closed.
class MappedSurface {
 public:
  MappedSurface(uint32_t processId, uint32_t width, uint32_t height, const uint32_t *pixels, size_t bytes)
      : processId_(processId), width_(width), height_(height), pixels_(pixels), bytes_(bytes) {}
  ~MappedSurface() { munmap(const_cast<uint32_t *>(pixels_), bytes_); }
  MappedSurface(const MappedSurface &) = delete;
  MappedSurface &operator=(const MappedSurface &) = delete;

  // Takes a memory file of at least width x height pixels that can no longer
  // shrink; null when the descriptor is anything else.
  static std::unique_ptr<MappedSurface> Map(int fd, uint32_t processId, uint32_t width, uint32_t height) {
    size_t bytes = std::max<size_t>(size_t{width} * height * 4, 1);
    struct stat info {};
    int seals = fcntl(fd, F_GET_SEALS);
    if (seals < 0 || !(seals & F_SEAL_SHRINK) || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_size) < bytes)
      return nullptr;
    void *memory = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) return nullptr;
    return std::make_unique<MappedSurface>(processId, width, height, static_cast<const uint32_t *>(memory), bytes);
  }

  uint32_t processId() const { return processId_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  const uint32_t *Row(uint32_t y) const { return pixels_ + size_t{y} * width_; }

 private:
  uint32_t processId_;
  uint32_t width_, height_;
  const uint32_t *pixels_;
  size_t bytes_;
};

// A picture under construction in a memory file of its own, which goes to
// the tool with the reply.
class Picture {
 public:
  Picture(uint32_t width, uint32_t height) : width_(width), height_(height) {
    bytes_ = std::max<size_t>(size_t{width} * height * 4, 4);
    fd_ = memfd_create("tavra-screenshot", MFD_CLOEXEC);
    if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(bytes_)) != 0) return;
    void *memory = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (memory != MAP_FAILED) pixels_ = static_cast<uint32_t *>(memory);  // a new file reads as zero: black
  }
  ~Picture() {
    if (pixels_) munmap(pixels_, bytes_);
    if (fd_ >= 0) close(fd_);
  }
  Picture(const Picture &) = delete;
  Picture &operator=(const Picture &) = delete;

  bool ok() const { return pixels_ != nullptr; }
  // Copies a surface with its top left at (left, top), cut to the picture.
  void Put(const MappedSurface &surface, int64_t left, int64_t top) {
    int64_t x0 = std::max<int64_t>(left, 0), x1 = std::min<int64_t>(left + surface.width(), width_);
    int64_t y0 = std::max<int64_t>(top, 0), y1 = std::min<int64_t>(top + surface.height(), height_);
    for (int64_t y = y0; y < y1; ++y) {
      const uint32_t *from = surface.Row(static_cast<uint32_t>(y - top)) + (x0 - left);
      uint32_t *to = pixels_ + static_cast<size_t>(y) * width_ + static_cast<size_t>(x0);
      for (int64_t x = x0; x < x1; ++x) *to++ = *from++ & 0xFFFFFF;
    }
  }
  // Hands the file to the reply; the loop closes it once the reply is sent.
  int Release() { return std::exchange(fd_, -1); }

 private:
  uint32_t width_, height_;
  size_t bytes_ = 0;
  int fd_ = -1;
  uint32_t *pixels_ = nullptr;
};

class SurfaceService {
 public:
  SurfaceService(Daemon &daemon, std::shared_ptr<const WindowRegistry> windows)
      : daemon_(daemon), windows_(std::move(windows)) {
    daemon.processes().OnRundown([this](ProcessRecord *record) {
      std::erase_if(surfaces_, [id = record->processId](const auto &entry) { return entry.second->processId() == id; });
    });
  }

  // Only the window's own process hands over its picture, with the file.
  void Share(const Request &request, Reply &reply) {
    const auto &body = request.As<ShareSurfaceRequest>();
    ProcessRecord *process = request.from.process.get();
    if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
    if (request.size != sizeof(body)) return reply.Fail(ERROR_INVALID_PARAMETER);
    const WindowState *window = windows_->Find(body.hwnd);
    if (!window || window->processId != process->processId) return reply.Fail(ERROR_INVALID_WINDOW_HANDLE);
    if (body.width > kMaxSurfaceSide || body.height > kMaxSurfaceSide ||
        uint64_t{body.width} * body.height > kMaxSurfacePixels || request.passedFd < 0)
      return reply.Fail(ERROR_INVALID_PARAMETER);
    std::unique_ptr<MappedSurface> surface =
        MappedSurface::Map(request.passedFd, process->processId, body.width, body.height);
    if (!surface) return reply.Fail(ERROR_INVALID_PARAMETER);
    surfaces_[body.hwnd] = std::move(surface);
    char line[120];
    std::snprintf(line, sizeof line, "surface of %#llx: %u x %u", static_cast<unsigned long long>(body.hwnd),
                  body.width, body.height);
    daemon_.recorder().Record(Ring::Windows, line);
  }

  // Tools only: a picture of the screen is not a program's to take here.
  void Shoot(const Request &request, Reply &reply) {
    const auto &body = request.As<ScreenshotRequest>();
    if (request.from.kind != PeerKind::Tool) return reply.Fail(ERROR_ACCESS_DENIED);
    std::erase_if(surfaces_, [this](const auto &entry) { return !windows_->Find(entry.first); });
    std::unique_ptr<Picture> picture;
    uint32_t width, height;
    if (body.hwnd) {
      auto found = surfaces_.find(body.hwnd);
      if (found == surfaces_.end()) return reply.Fail(ERROR_INVALID_WINDOW_HANDLE);
      width = found->second->width();
      height = found->second->height();
      picture = std::make_unique<Picture>(width, height);
      if (picture->ok()) picture->Put(*found->second, 0, 0);
    } else {
      DisplayConfig display = ReadMachineConfig(daemon_.root(), nullptr).value_or(MachineConfig{}).display;
      width = std::min(display.width, kMaxSurfaceSide);
      height = std::min(display.height, kMaxSurfaceSide);
      picture = std::make_unique<Picture>(width, height);
      std::vector<WindowEntry> order = windows_->List();  // top first
      for (auto entry = order.rbegin(); picture->ok() && entry != order.rend(); ++entry) {
        auto found = surfaces_.find(entry->hwnd);
        bool shown = (entry->flags & kWindowVisible) && !(entry->flags & kWindowIconic);
        if (shown && found != surfaces_.end()) picture->Put(*found->second, entry->left, entry->top);
      }
    }
    if (!picture->ok()) return reply.Fail(ERROR_NOT_ENOUGH_MEMORY);
    auto &answer = reply.Start<ScreenshotReply>(Op::Screenshot);
    answer.width = width;
    answer.height = height;
    int fd = picture->Release();
    reply.passFd = fd;
    daemon_.Post([fd] { close(fd); });
  }

 private:
  Daemon &daemon_;
  std::shared_ptr<const WindowRegistry> windows_;
  std::map<uint64_t, std::unique_ptr<MappedSurface>> surfaces_;
};

}  // namespace

void RegisterSurfaceService(Daemon &daemon, std::shared_ptr<const WindowRegistry> windows) {
  auto service = std::make_shared<SurfaceService>(daemon, std::move(windows));
  daemon.Register(Op::ShareSurface, sizeof(ShareSurfaceRequest),
                  [service](const Request &request, Reply &reply) { service->Share(request, reply); });
  daemon.Register(Op::Screenshot, sizeof(ScreenshotRequest),
                  [service](const Request &request, Reply &reply) { service->Shoot(request, reply); });
}

}  // namespace machine
