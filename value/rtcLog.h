// The log files that the portal client and the network transport write to.
//
// Any thread may call every routine here: one process-wide lock guards the
// settings, the enabled flag and each complete write, so lines from several
// threads never mix. Writing never throws; a failure only loses that line.
#pragma once

#include <exception>
#include <string_view>

#include "rtcTypes.h"

namespace zorvex {

// Switches writing on; until then WriteLog writes nothing.
void EnableLogging();

// Appends "yyyy-mm-dd hh:nn:ss; " (local time) + text + "\r\n" to the file
// named after the program file ("<program>.<name>.log", or "<program>.log"
// when name is empty) in the log folder. text is in the 8-bit code page (1250)
// like every client text; the file gets it as UTF-8. The log folder is found on
// the first write and then kept: the folder LogFolderName() next to the program
// when it exists or can be created and is writable, else that name in the user's
// state folder (UserStateFolder(), for an installed program), else that name in
// TempFolderPath(). An absolute LogFolderName() is that folder alone.
void WriteLog(std::string_view text, std::string_view name = {});

// When LogExceptionsEnabled(): WriteLog(where + " Exception! " + class name +
// ": " + message). The class name is Exception::ClassName() for this system's
// exceptions and the C++ type name (as "std::runtime_error") for any other.
void WriteExceptionLog(std::string_view where, const std::exception& e, std::string_view name = {});

// One line "yyyy-mm-dd hh:nn:ss; text" (text already UTF-8) on standard error, whole even when threads log at
// once (the servers' log: the journal under systemd). Independent of EnableLogging.
void WriteStandardErrorLog(std::string_view text);

// The class name WriteExceptionLog shows for e.
RtcString ExceptionClassName(const std::exception& e);

// Settings. The folder name applies to the folder found on the next first write.
RtcString LogFolderName();  // "LOG"
void SetLogFolderName(std::string_view folder);
int LogKeepDays();  // 0: old log files are never deleted
// Above 0: before a log file is created, every "*.log" file in the log folder
// last changed more than this many days ago is deleted.
void SetLogKeepDays(int days);
bool LogExceptionsEnabled();  // true
void SetLogExceptionsEnabled(bool on);

// Switches writing off and forgets the log folder, so that the next write
// finds it anew. For tests that point SetProgramFileName() into a temporary
// folder; the program itself never needs it.
void ResetLogging();

}  // namespace zorvex
