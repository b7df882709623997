#include "RecordingWriter.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

namespace zorvex::recording {

namespace {
// Records gather up to this much before they go to the file.
constexpr size_t kBufferSize = 256 * 1024;
// Data at least this large goes to the file from where it is, not through the buffer.
constexpr size_t kDirectSize = 16 * 1024;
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

void TRecordingWriter::Flush() { WriteOut({}); }

void TRecordingWriter::WriteOut(std::initializer_list<std::string_view> after) {
  if (FFd < 0) return;
  iovec parts[4];
  int count = 0;
  for (std::string_view p : {std::string_view(FBuffer)})
    if (!p.empty()) parts[count++] = {const_cast<char*>(p.data()), p.size()};
  for (std::string_view p : after)
    if (!p.empty() && count < 4) parts[count++] = {const_cast<char*>(p.data()), p.size()};
  int first = 0;
  while (first < count) {
    const ssize_t n = ::writev(FFd, parts + first, count - first);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string reason = n < 0 ? std::strerror(errno) : "nothing written";
      // What did not fit is dropped: a record cut in half would end the readable part.
      FBuffer.clear();
      throw Exception("cannot write the recording " + FPath + ": " + reason);
    }
    FOffset += n;
    for (size_t left = static_cast<size_t>(n); left > 0 && first < count;) {
      const size_t take = std::min(left, parts[first].iov_len);
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + take;
      parts[first].iov_len -= take;
      left -= take;
      if (parts[first].iov_len == 0) ++first;
    }
  }
  FBuffer.clear();
}

void TRecordingWriter::Append(int64_t time, TRecordKind kind, std::string_view data) {
  if (FFd < 0) throw Exception("the recording " + FPath + " is closed");
  // Readers refuse records larger than their kind can need: a longer text is cut, and a
  // picture larger than any reader takes is left out rather than make the rest unreadable.
  if (data.size() > MaxRecordData(static_cast<uint8_t>(kind))) {
    if (kind != TRecordKind::Chat && kind != TRecordKind::Join && kind != TRecordKind::Leave &&
        kind != TRecordKind::Input)
      return;
    data = data.substr(0, kMaxTextRecord);
  }
  if (time < FLastTime) time = FLastTime;
  FLastTime = time;
  if (kind == TRecordKind::KeyFrame) {
    // A key frame is where a reader starts: what it depends on is in the file first.
    Flush();
    FKeyFrames.push_back({time, Size()});
  }
  const std::string head = EncodeRecordHead(time, kind, data.size());
  const std::string tail = EncodeRecordTail(head, data);
  if (data.size() >= kDirectSize) {
    // Large data (screen updates, key frames) goes out with what waits before it, in one
    // call and without a copy.
    WriteOut({head, data, tail});
  } else {
    FBuffer += head;
    FBuffer.append(data);
    Write(tail);
  }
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
