// The Machine API's screenshots: the daemon answers with the picture in a
// memory file, read here; and PNG files of pictures, both ways.
#include <machine/Machine.h>

#include <cstring>

#include <png.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <machine/SurfaceMessages.h>
#include <winerror.h>

namespace machine {

namespace {

// The picture in the daemon's memory file, when the file holds it whole.
std::optional<Screenshot> ReadPicture(int fd, uint32_t width, uint32_t height) {
  // Sizes the picture at four bytes per pixel, checks that the memory file holds at least that
  // many bytes, then maps it read-only and copies the pixels out; a 2 by 3 picture needs 24 bytes.
  Screenshot picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(size_t{width} * height);
  size_t bytes = picture.pixels.size() * 4;
  struct stat info {};
  if (fstat(fd, &info) != 0 || static_cast<uint64_t>(info.st_size) < bytes) return std::nullopt;
  // A zero-sized picture returns early because mmap rejects a zero length.
  if (bytes == 0) return picture;
  void *memory = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) return std::nullopt;
  std::memcpy(picture.pixels.data(), memory, bytes);
  // Only the mapping is released here; the descriptor stays with the caller, who closes it.
  munmap(memory, bytes);
  return picture;
}

}  // namespace

std::optional<Screenshot> Machine::TakeScreenshot(uint64_t hwnd, uint32_t *error) {
  ScreenshotRequest request{HeaderFor<ScreenshotRequest>(Op::Screenshot), hwnd};
  std::vector<uint8_t> reply;
  int fd = -1;
  // Stays ERROR_NOT_READY when the call fails or the reply is too short to carry a header.
  uint32_t failure = ERROR_NOT_READY;
  std::optional<Screenshot> picture;
  if (channel_.Call(&request, sizeof(request), reply, &fd) && reply.size() >= sizeof(ReplyHeader)) {
    failure = reinterpret_cast<const ReplyHeader *>(reply.data())->error;
    if (failure == 0 && reply.size() >= sizeof(ScreenshotReply) && fd >= 0) {
      const auto &answer = *reinterpret_cast<const ScreenshotReply *>(reply.data());
      // Sides above kMaxSurfaceSide are refused before any allocation and end as
      // ERROR_INVALID_DATA, like a file that is too short.
      if (answer.width <= kMaxSurfaceSide && answer.height <= kMaxSurfaceSide)
        picture = ReadPicture(fd, answer.width, answer.height);
      if (!picture) failure = ERROR_INVALID_DATA;
    } else if (failure == 0) {
      failure = ERROR_INVALID_DATA;
    }
  }
  // The descriptor is closed on every path, including when the daemon reported an error.
  if (fd >= 0) close(fd);
  if (error) *error = picture ? 0 : failure;
  return picture;
}

bool WriteScreenshotPng(const Screenshot &picture, const std::string &path) {
  if (picture.width == 0 || picture.height == 0 || picture.pixels.size() != size_t{picture.width} * picture.height)
    return false;
  std::vector<uint8_t> rgb;
  rgb.reserve(picture.pixels.size() * 3);
  // Pixels hold red, green and blue in bits 16-23, 8-15 and 0-7, with the top byte dropped;
  // 0x00112233 becomes 0x11, 0x22, 0x33.
  for (uint32_t pixel : picture.pixels) {
    rgb.push_back(static_cast<uint8_t>(pixel >> 16));
    rgb.push_back(static_cast<uint8_t>(pixel >> 8));
    rgb.push_back(static_cast<uint8_t>(pixel));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = PNG_FORMAT_RGB;
  // A row stride of 0 lets libpng derive the stride from the width and format.
  bool written = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return written;
}

std::optional<Screenshot> ReadScreenshotPng(const std::string &path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  // The header read already gives the sides, so oversized files are refused before the pixel
  // buffer is allocated.
  if (image.width > kMaxSurfaceSide || image.height > kMaxSurfaceSide) {
    png_image_free(&image);
    return std::nullopt;
  }
  // Requesting RGB makes libpng convert whatever format is stored, so the three-byte stride below
  // holds.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  Screenshot picture;
  picture.width = image.width;
  picture.height = image.height;
  picture.pixels.resize(size_t{image.width} * image.height);
  for (size_t i = 0; i < picture.pixels.size(); ++i)
    picture.pixels[i] = uint32_t{rgb[i * 3]} << 16 | uint32_t{rgb[i * 3 + 1]} << 8 | rgb[i * 3 + 2];
  return picture;
}

}  // namespace machine
