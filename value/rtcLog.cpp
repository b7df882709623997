#include "rtcLog.h"

#include <cxxabi.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "rtcConv.h"

namespace zorvex {
namespace {

struct LogState {
  std::mutex lock;  // guards every field and each complete write
  bool enabled = false;
  bool folderKnown = false;
  RtcString folder;  // the log folder with a trailing "/", once found
  RtcString folderName = "LOG";
  int keepDays = 0;
  bool exceptions = true;
};

LogState& State() {
  static LogState s;
  return s;
}

// A folder usable for logs: it exists or can be created, and is writable.
// In the temporary folder, which other users share, it must also be a real
// folder of our own, so that nobody can steer our log lines into another
// file through a folder or link planted under the same name.
bool UsableFolder(const RtcString& path, bool shared) {
  struct stat st {};
  int rc = shared ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st);
  if (rc != 0) {
    if (errno != ENOENT || ::mkdir(path.c_str(), 0700) != 0) return false;
    rc = ::lstat(path.c_str(), &st);
    if (rc != 0) return false;
  }
  if (!S_ISDIR(st.st_mode)) return false;
  if (shared && st.st_uid != ::geteuid()) return false;
  return ::access(path.c_str(), W_OK | X_OK) == 0;
}

// Finds the log folder on the first write; later writes keep it.
bool FindFolder(LogState& s) {
  if (s.folderKnown) return true;
  // An absolute folder (a service's log folder) is used as it stands, or not at all.
  if (!s.folderName.empty() && s.folderName.front() == '/') {
    if (!UsableFolder(s.folderName, false)) return false;
    s.folder = s.folderName + "/";
    s.folderKnown = true;
    return true;
  }
  const RtcString program = ProgramFileName();
  const size_t slash = program.rfind('/');
  if (slash != RtcString::npos) {
    const RtcString folder = program.substr(0, slash + 1) + s.folderName;
    if (UsableFolder(folder, false)) {
      s.folder = folder + "/";
      s.folderKnown = true;
      return true;
    }
  }
  // Installed programs cannot write next to themselves: the user's state folder.
  if (const RtcString state = UserStateFolder(); ForceFolders(state)) {
    const RtcString folder = state + "/" + s.folderName;
    if (UsableFolder(folder, false)) {
      s.folder = folder + "/";
      s.folderKnown = true;
      return true;
    }
  }
  const RtcString temp = TempFolderPath() + s.folderName;
  if (UsableFolder(temp, true)) {
    s.folder = temp + "/";
    s.folderKnown = true;
    return true;
  }
  return false;  // looked for again on the next write
}

bool EndsWithLog(std::string_view name) {
  return name.size() > 4 && SameTextAscii(name.substr(name.size() - 4), ".log");
}

// Deletes every "*.log" file in the folder last changed before now - days.
void DeleteOldLogs(const RtcString& folder, int days) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return;
  const time_t limit = std::time(nullptr) - static_cast<time_t>(days) * 24 * 60 * 60;
  while (const dirent* e = ::readdir(dir.get())) {
    if (!EndsWithLog(e->d_name)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) && st.st_mtime < limit) ::unlinkat(::dirfd(dir.get()), e->d_name, 0);
  }
}

RtcString TimeStamp() {
  const time_t now = std::time(nullptr);
  struct tm t {};
  ::localtime_r(&now, &t);
  char buf[80];  // room for any int the fields may hold
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d; ", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

// One complete write under the lock.
void AppendLine(LogState& s, std::string_view text, std::string_view name) {
  if (!FindFolder(s)) return;
  const RtcString program = ProgramFileName();
  RtcString base = program.substr(program.rfind('/') + 1);  // npos + 1 == 0
  if (base.empty()) base = "zorvex";
  RtcString file = s.folder + base;
  if (!name.empty()) file.append(".").append(name);
  file += ".log";
  // The text is in the system's 8-bit code page, as every text of the client; the file
  // is UTF-8 throughout, so names with Polish letters read right beside the rest.
  const RtcString line = TimeStamp().append(TextToUtf8(text)).append("\r\n");

  // O_NOFOLLOW: a link planted under the log's name is never written through.
  const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = ::open(file.c_str(), flags);
  if (fd < 0) {
    if (s.keepDays > 0) DeleteOldLogs(s.folder, s.keepDays);
    fd = ::open(file.c_str(), flags | O_CREAT, 0600);
    if (fd < 0) return;
  }
  WriteAll(fd, line);
  ::close(fd);
}

}  // namespace

void EnableLogging() {
  LogState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.enabled = true;
}

void WriteLog(std::string_view text, std::string_view name) {
  try {
    LogState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.enabled) AppendLine(s, text, name);
  } catch (...) {
    // A log line is never worth a failure of the caller.
  }
}

RtcString ExceptionClassName(const std::exception& e) {
  if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->ClassName();
  const char* raw = typeid(e).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(raw, nullptr, nullptr, &status),
                                              &std::free);
  return (status == 0 && name) ? RtcString(name.get()) : RtcString(raw);
}

void WriteExceptionLog(std::string_view where, const std::exception& e, std::string_view name) {
  try {
    if (!LogExceptionsEnabled()) return;
    RtcString text(where);
    text.append(" Exception! ").append(ExceptionClassName(e)).append(": ").append(e.what());
    WriteLog(text, name);
  } catch (...) {
  }
}

RtcString LogFolderName() {
  LogState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.folderName;
}

void SetLogFolderName(std::string_view folder) {
  LogState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.folderName.assign(folder);
}

int LogKeepDays() {
  LogState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.keepDays;
}

void SetLogKeepDays(int days) {
  LogState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.keepDays = days;
}

bool LogExceptionsEnabled() {
  LogState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.exceptions;
}

void SetLogExceptionsEnabled(bool on) {
  LogState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.exceptions = on;
}

void ResetLogging() {
  LogState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.enabled = false;
  s.folderKnown = false;
  s.folder.clear();
}

void WriteStandardErrorLog(std::string_view text) {
  static std::mutex lock;
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::lock_guard lk(lock);
  std::fprintf(stderr, "%s; %.*s\n", stamp, static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

}  // namespace zorvex
