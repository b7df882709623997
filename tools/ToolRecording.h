// What the recording commands of zorvex-tool (replay, export) share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ToolCommand.h"

namespace zorvex::tool {

// "--NAME SECONDS" as microseconds (fallback when absent); ToolError for anything but a
// number of seconds from 0 on.
int64_t SecondsOption(const Args& args, const std::string& name, int64_t fallback);
// The words of args that are not options or their values (every option of these commands
// takes one), which must number count; ToolError otherwise.
std::vector<std::string> PlainArguments(const Args& args, const char* command, size_t count);
// Creates path, or empties the file there, for its owner alone (mode 0600); its
// descriptor. ToolError naming the file and the reason when it cannot.
int CreatePrivateFile(const std::string& path);
// Writes path through path.part (mode 0600), renamed: a reader never sees half a file.
void WriteFileAtomically(const std::string& path, std::string_view bytes);
// "2026-12-13 19:30:12 UTC".
std::string UtcText(int64_t micros);

}  // namespace zorvex::tool
