// zorvex-tool replay: what a recording holds between two moments, and the picture at one.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ChatLines.h"
#include "RecordingPlayer.h"
#include "ToolCommand.h"
#include "ToolRecording.h"

namespace zorvex::tool {

using namespace recording;

int64_t SecondsOption(const Args& args, const std::string& name, int64_t fallback) {
  const std::string v = OptionValue(args, name);
  if (v.empty()) return fallback;
  size_t used = 0;
  double s = -1;
  try {
    s = std::stod(v, &used);
  } catch (const std::exception&) {
  }
  if (used != v.size() || !(s >= 0) || s > 1e9) throw ToolError(name + ": a number of seconds expected");
  return std::llround(s * 1e6);
}

std::vector<std::string> PlainArguments(const Args& args, const char* command, size_t count) {
  std::vector<std::string> words;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].rfind("--", 0) == 0) {
      ++i;  // every option of these commands takes a value
      continue;
    }
    words.push_back(args[i]);
  }
  if (words.size() != count) throw ToolError(std::string(command) + ": wrong arguments (see zorvex-tool help)");
  return words;
}

int CreatePrivateFile(const std::string& path) {
  // What a recording shows is for its owner alone, also once it is a picture or a video.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw ToolError("cannot write " + path + ": " + std::strerror(errno));
  // A file that was there keeps its mode through O_TRUNC: it is made private too.
  if (::fchmod(fd, 0600) != 0) {
    const int e = errno;
    ::close(fd);
    throw ToolError("cannot write " + path + ": " + std::strerror(e));
  }
  return fd;
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  const std::string part = path + ".part";
  const int fd = CreatePrivateFile(part);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string reason = n < 0 ? std::strerror(errno) : "nothing written";
      ::close(fd);
      std::remove(part.c_str());
      throw ToolError("cannot write " + part + ": " + reason);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    std::remove(part.c_str());
    throw ToolError("cannot write " + part + ": " + std::strerror(errno));
  }
  if (std::rename(part.c_str(), path.c_str()) != 0) throw ToolError("cannot write " + path);
}

namespace {

std::string Describe(const TRecord& r) {
  std::string out = TimeText(r.Time) + " " + KindName(r.Kind);
  switch (r.Kind) {
    case TRecordKind::Chat:
    case TRecordKind::Input: {
      RtcString user, text;
      try {
        DecodeChat(r.Data, user, text);
      } catch (const std::exception&) {
        return out + " (damaged)";
      }
      return out + " " + ForTerminal(user) + ": " + ForTerminal(text);
    }
    case TRecordKind::Join:
    case TRecordKind::Leave: return out + " " + ForTerminal(r.Data);
    default: return out + " " + std::to_string(r.Data.size()) + " bytes";
  }
}

}  // namespace

int Replay(const Args& args) {
  const std::string file = PlainArguments(args, "replay", 1)[0];
  const std::string ppm = OptionValue(args, "--ppm");
  auto reader = TRecordingReader::Open(file);
  const int64_t from = SecondsOption(args, "--from", 0);
  const bool hasFrom = !OptionValue(args, "--from").empty();
  // The picture at --to; with --from alone, at that moment; else at the end.
  const int64_t to = SecondsOption(args, "--to", hasFrom ? from : reader->EndTime());
  if (to < from) throw ToolError("replay: --to is before --from");

  const THeader& h = reader->Header();
  std::printf("recording of %s's session with %s, started %s, %s long, %zu key frames\n",
              ForTerminal(h.Viewer).c_str(), ForTerminal(h.Host).c_str(), UtcText(h.StartMicros).c_str(),
              TimeText(reader->EndTime()).c_str(), reader->KeyFrames().size());
  // Every record from --from on, up to --to; the key frames only repeat the picture.
  const auto list = [from](const TRecord& r) {
    if (r.Time >= from && r.Kind != TRecordKind::KeyFrame) std::printf("%s\n", Describe(r).c_str());
  };
  TRecordingPlayer player(*reader);
  // From a key frame before --from, so that records at --from itself are listed too.
  player.Seek(from - 1);
  player.PlayTo(to, list);
  std::fflush(stdout);
  if (!reader->Notice().empty()) std::fprintf(stderr, "%s\n", reader->Notice().c_str());
  if (!player.Error().empty()) std::fprintf(stderr, "an update could not be applied: %s\n", player.Error().c_str());
  if (!ppm.empty()) {
    const TDib* image = player.Image();
    if (!image) throw ToolError("replay: the recording has no picture at " + TimeText(to));
    WriteFileAtomically(ppm, image->ToPpm());
    std::printf("picture at %s in %s\n", TimeText(to).c_str(), ppm.c_str());
  }
  return player.Error().empty() ? 0 : 2;
}

std::string UtcText(int64_t micros) {
  const std::time_t t = static_cast<std::time_t>(micros / 1000000);
  std::tm tm {};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

}  // namespace zorvex::tool
