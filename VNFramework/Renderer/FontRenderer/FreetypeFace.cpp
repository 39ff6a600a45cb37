#include "Renderer/FontRenderer/FreetypeFace.h"

#include <algorithm>
#include <exception>

#include "Utilities/Storage/File.h"

namespace VN {

namespace {

// The stream record FreeType reads through, with the source it reads; it
// lives from the open until FreeType closes the stream.
struct SourceStream {
  FT_StreamRec stream{};
  std::unique_ptr<FontFileSource> source;
};

// FreeType's read callback: a count of 0 is a seek (0 when the offset is
// valid); otherwise the bytes read.
unsigned long ReadStream(FT_Stream stream, unsigned long offset, unsigned char *buffer, unsigned long count) {
  auto *self = static_cast<SourceStream *>(stream->descriptor.pointer);
  if (count == 0) return offset > stream->size ? 1 : 0;
  if (offset >= stream->size) return 0;
  return self->source->Read(offset, buffer, std::min(count, stream->size - offset));
}

void CloseStream(FT_Stream stream) { delete static_cast<SourceStream *>(stream->descriptor.pointer); }

class FileSource : public FontFileSource {
 public:
  // Shares the open descriptor of file.
  FileSource(const File &file, unsigned long size) : m_file(file), m_size(size) {}
  unsigned long Size() const override { return m_size; }
  unsigned long Read(unsigned long offset, unsigned char *buffer, unsigned long count) noexcept override {
    try {
      const LONG got = m_file.Read(buffer, static_cast<DWORD>(count), static_cast<LONG>(offset));
      return got > 0 ? static_cast<unsigned long>(got) : 0;
    } catch (const std::exception &) {
      return 0;
    }
  }

 private:
  File m_file;
  unsigned long m_size;
};

}  // namespace

FT_Error OpenFaceFromSource(FT_Library library, std::unique_ptr<FontFileSource> source, FT_Long faceIndex,
                            FT_Face *face) {
  auto *stream = new SourceStream;
  stream->stream.size = source->Size();
  stream->stream.descriptor.pointer = stream;
  stream->stream.read = ReadStream;
  stream->stream.close = CloseStream;
  stream->source = std::move(source);
  FT_Open_Args args{};
  args.flags = FT_OPEN_STREAM;
  args.stream = &stream->stream;
  return FT_Open_Face(library, &args, faceIndex, face);
}

FT_Error OpenFaceFromFile(FT_Library library, const StringT<WCHAR, char> &path, FT_Long faceIndex, FT_Face *face) {
  std::unique_ptr<FontFileSource> source;
  try {
    File file(path, StringT<WCHAR, char>(), 0);
    const LONG length = file.GetLength();
    if (length < 0) return FT_Err_Cannot_Open_Resource;
    source = std::make_unique<FileSource>(file, static_cast<unsigned long>(length));
  } catch (const std::exception &) {
    return FT_Err_Cannot_Open_Resource;
  }
  return OpenFaceFromSource(library, std::move(source), faceIndex, face);
}

}  // namespace VN
