// RecordingWriter: writes a recording, record by record, to a new file. Small records are
// written through a buffer that Flush (and every key frame) empties; large ones go out at
// once, with the buffer before them and without a copy. So a process killed at any
// moment leaves every record up to its last flush readable. Close adds the index of key
// frames and the trailer.
//
// Threads: one thread at a time.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "RecordingFormat.h"

namespace zorvex::recording {

class TRecordingWriter {
 public:
  // Creates path (it must not exist; mode 0600: a recording shows what the screen
  // showed) and writes the header. Exception naming the file and the reason on failure.
  static std::unique_ptr<TRecordingWriter> Create(const std::string& path, const THeader& header);
  ~TRecordingWriter();  // closes (index and trailer) unless closed
  TRecordingWriter(const TRecordingWriter&) = delete;
  TRecordingWriter& operator=(const TRecordingWriter&) = delete;

  // Appends a record; times never go back (an earlier time is written as the last one).
  // Data beyond its kind's MaxRecordData is cut (text) or the record is left out.
  // Key frames go into the index and are flushed with what came before them.
  void Append(int64_t time, TRecordKind kind, std::string_view data);
  void Flush();
  // Writes the index and the trailer and closes the file; nothing may follow.
  void Close();

  int64_t Size() const noexcept { return FOffset + static_cast<int64_t>(FBuffer.size()); }
  int64_t LastTime() const noexcept { return FLastTime; }
  const std::string& Path() const noexcept { return FPath; }

 private:
  TRecordingWriter(int fd, std::string path);
  void Write(std::string_view bytes);
  // Writes the buffer, then after, and empties the buffer.
  void WriteOut(std::initializer_list<std::string_view> after);

  int FFd;
  std::string FPath;
  std::string FBuffer;
  int64_t FOffset = 0;  // bytes in the file
  int64_t FLastTime = 0;
  std::vector<TIndexEntry> FKeyFrames;
};

}  // namespace zorvex::recording
