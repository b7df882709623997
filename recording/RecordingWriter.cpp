#include "RecordingWriter.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace zorvex::recording {

namespace {
// Records gather up to this much before they go to the file.
constexpr size_t kBufferSize = 256 * 1024;
}  // namespace

std::unique_ptr<TRecordingWriter> TRecordingWriter::Create(const std::string& path, const THeader& header) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw Exception("cannot create the recording " + path + ": " + std::strerror(errno));
  std::unique_ptr<TRecordingWriter> w(new TRecordingWriter(fd, path));
  w->Write(EncodeHeader(header));
  w->Flush();
  return w;
}

TRecordingWriter::TRecordingWriter(int fd, std::string path) : FFd(fd), FPath(std::move(path)) {}

TRecordingWriter::~TRecordingWriter() {
  try {
    Close();
  } catch (const std::exception&) {
    // The records written stay readable; a reader rebuilds the index.
  }
}

void TRecordingWriter::Write(std::string_view bytes) {
  FBuffer.append(bytes);
  if (FBuffer.size() >= kBufferSize) Flush();
}

void TRecordingWriter::Flush() {
  if (FFd < 0) return;
  size_t done = 0;
  while (done < FBuffer.size()) {
    const ssize_t n = ::write(FFd, FBuffer.data() + done, FBuffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string reason = n < 0 ? std::strerror(errno) : "nothing written";
      // What did not fit is dropped: a record cut in half would end the readable part.
      FBuffer.clear();
      throw Exception("cannot write the recording " + FPath + ": " + reason);
    }
    done += static_cast<size_t>(n);
    FOffset += n;
  }
  FBuffer.clear();
}

void TRecordingWriter::Append(int64_t time, TRecordKind kind, std::string_view data) {
  if (FFd < 0) throw Exception("the recording " + FPath + " is closed");
  if (time < FLastTime) time = FLastTime;
  FLastTime = time;
  if (kind == TRecordKind::KeyFrame) {
    // A key frame is where a reader starts: what it depends on is in the file first.
    Flush();
    FKeyFrames.push_back({time, Size()});
  }
  Write(EncodeRecord(time, kind, data));
  if (kind == TRecordKind::KeyFrame) Flush();
}

void TRecordingWriter::Close() {
  if (FFd < 0) return;
  const int64_t indexAt = Size();
  Write(EncodeRecord(FLastTime, TRecordKind::Index, EncodeIndex(FKeyFrames)));
  Write(EncodeTrailer(indexAt));
  try {
    Flush();
  } catch (...) {
    ::close(FFd);
    FFd = -1;
    throw;
  }
  ::close(FFd);
  FFd = -1;
}

}  // namespace zorvex::recording
