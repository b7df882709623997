// Text conversions (code page 1250 <-> UTF-16 <-> UTF-8, Base64), whole-file and
// part-file reading and writing, the program's file name and temporary files.
//
// Every routine here may be called from any thread; the file routines share no
// state, and the program file name is guarded by its own lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rtcTypes.h"

namespace zorvex {

// 8-bit text in code page 1250 to UTF-16 ("widened"). Bytes the code page
// leaves undefined map to the code point of the same number.
RtcWideString AnsiToWide(std::string_view text);
// UTF-16 to code page 1250 ("narrowed"); characters the code page lacks become '?'.
RtcString WideToAnsi(std::u16string_view text);

// Each UTF-16 unit on its own: one byte below 0x80, two below 0x800, else three
// (so a surrogate pair becomes two three-byte sequences).
RtcString WideToUtf8(std::u16string_view text);
// One-, two- and three-byte sequences (four-byte ones become a surrogate pair).
// A lead byte without enough continuation bytes makes the whole result empty.
RtcWideString Utf8ToWide(std::string_view text);
// WideToUtf8 of the widened text; the narrowed Utf8ToWide.
RtcString TextToUtf8(std::string_view text);
RtcString Utf8ToText(std::string_view text);

// Base64 with the alphabet A-Z a-z 0-9 + / and '=' as fill. The encoded text
// has "\r\n" after each full line of 76 characters except the last line.
RtcString Base64Encode(std::string_view bytes);
// Skips every character outside the alphabet ('=', blanks and line breaks
// included); a final group of 3 characters gives 2 bytes, of 2 gives 1, of 1 none.
RtcString Base64Decode(std::string_view text);

// File access modes: what other openers of the same file may do meanwhile.
//
// Linux has no share modes, so they map onto advisory flock() locks, taken
// without waiting; a lock that cannot be had at once counts as "the file cannot
// be opened". 0 takes no lock. 2 takes an exclusive lock. 1 takes a shared lock
// when reading (other mode-1 readers may read too) and an exclusive one when
// writing (two writers that ask to keep others to reading cannot both write).
// Advisory locks bind only openers that lock too: every routine below does; a
// program that ignores them is not kept out.
constexpr int kAccessShared = 0;     // others may read and write
constexpr int kAccessDenyWrite = 1;  // others may only read
constexpr int kAccessExclusive = 2;  // others may do neither

// Only regular files count as files: a folder, device or pipe "cannot be opened".
bool FileIsReadable(const RtcString& name);
// The size in bytes, -1 when the file cannot be opened.
int64_t FileByteSize(const RtcString& name);
// Up to size bytes from offset (a negative offset counts as 0, a negative size
// means up to the end); fewer when the file is shorter; empty when the file
// cannot be opened or the offset lies past its end.
RtcString LoadFilePart(const RtcString& name, int access, int64_t size, int64_t offset);
// The whole file; empty when it cannot be opened.
RtcString LoadFileText(const RtcString& name, int access = kAccessShared);
// Position in the file of the first occurrence of pattern within the region of
// size bytes from offset (negative size: to the end), read chunk bytes at a
// time with the pattern's length of overlap so that an occurrence across two
// chunks is found. -1 when there is none, the pattern is empty or the file
// cannot be opened. A chunk below 1 reads 64 KiB at a time.
int64_t FindInFile(const RtcString& name, std::string_view pattern, int64_t chunk, int access,
                   int64_t size, int64_t offset);
// Writes text at offset (a negative offset appends at the end), creating the
// file when it is missing; an existing file is never truncated. An empty text
// writes nothing and returns false. True when every byte was written.
bool SaveFileText(const RtcString& name, std::string_view text, int access = kAccessShared,
                  int64_t offset = 0);
// Deletes the file, then SaveFileText at offset 0.
bool ReplaceFileText(const RtcString& name, std::string_view text, int access = kAccessShared);
// Deletes the file if it can be opened for reading; true when it was deleted.
bool RemoveFile(const RtcString& name);

// The full path of the running program, read from /proc/self/exe on first use.
RtcString ProgramFileName();
// Replaces the program file name; called once at start-up (tests point it into
// a temporary folder so that nothing is written next to the test program).
void SetProgramFileName(RtcString name);

// The folder for temporary files: $TMPDIR when set and not empty, else /tmp,
// always ending with "/".
RtcString TempFolderPath();
// The user's own folders for this program's files (the XDG base directories):
// $XDG_CONFIG_HOME/zorvex (~/.config/zorvex) for settings, $XDG_STATE_HOME/zorvex
// (~/.local/state/zorvex) for what the program keeps between runs (placement, logs).
// A relative XDG value is ignored, as the XDG rules say. Empty when neither the XDG
// variable nor HOME is set. Never ends with "/"; nothing is created.
RtcString UserConfigFolder();
RtcString UserStateFolder();
// Creates the folder and its missing parents (new ones mode 0700); true when it exists
// as a folder afterwards.
bool ForceFolders(const RtcString& folder);
// Writes all of data to the open file descriptor (again after EINTR and short writes);
// false when a write fails.
bool WriteAll(int fd, std::string_view data);
// Whether the folder exists and this process may create files in it.
bool FolderWritable(const RtcString& folder);
// Creates a new empty file (mode 0600) in TempFolderPath() whose name starts
// with "RTC" and returns its full name; the empty text on failure.
RtcString NewTempFile();

}  // namespace zorvex
