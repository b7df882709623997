// The subcommands of zorvex-tool: each reads standard input and writes standard
// output as raw bytes. A command signals failure by throwing; the caller prints
// the exception's message and a newline to standard error and exits 1.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zorvex::tool {

using Args = std::vector<std::string>;  // the words after the subcommand's name

// Reads all of standard input.
std::string ReadAllInput();
// Writes bytes to standard output, no newline added.
void WriteOutput(std::string_view bytes);

// A failure of the tool's own (bad arguments); its message goes to standard error.
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Value of "--name VALUE" in args, or fallback when absent.
std::string OptionValue(const Args& args, const std::string& name, const std::string& fallback = {});
bool HasFlag(const Args& args, const std::string& name);

// The commands, one function per subcommand (listed in kCommands).
int Check(const Args& args);          // check_command.cpp
int CodeNormalize(const Args& args);  // code_commands.cpp
int CryptEncrypt(const Args& args);   // crypt_commands.cpp
int CryptDecrypt(const Args& args);
int Watch(const Args& args);         // watch_command.cpp
int Chat(const Args& args);          // chat_command.cpp
int ScreenRender(const Args& args);  // screen_command.cpp
int View(const Args& args);          // view_command.cpp
int CodeToXmlRpc(const Args& args);  // xmlrpc_commands.cpp
int XmlRpcToCode(const Args& args);
int Settings(const Args& args);  // settings_command.cpp
int ObjConvert(const Args& args);    // obj_commands.cpp
int Replay(const Args& args);        // replay_command.cpp
int Export(const Args& args);        // export_command.cpp

}  // namespace zorvex::tool
