// zorvex-tool: command-line diagnostics and a headless portal client.
#include <cstdio>
#include <exception>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ToolCommand.h"
#include "ZorvexVersion.h"

namespace zorvex::tool {

// One entry per subcommand; each returns the process exit code.
struct Command {
  // Names the first word on the command line; several entries share a group, so two-word commands
  // are only told apart by name.
  const char* group;
  const char* name;  // empty for a one-word command
  // Null only for the help entry, which main handles itself; the dispatch loop skips entries
  // without a function.
  int (*run)(const Args& args);
  const char* usage;
};

// Entries are searched in order and the first match runs, and Usage prints the usage texts in this
// same order.
static const Command kCommands[] = {
    {"help", "", nullptr, "zorvex-tool help | --help | --version"},
    {"crypt", "encrypt", CryptEncrypt, "zorvex-tool crypt encrypt --key-hex HEX [--chunks N,N,...] <plain >enciphered"},
    {"crypt", "decrypt", CryptDecrypt, "zorvex-tool crypt decrypt --key-hex HEX [--chunks N,N,...] <enciphered >plain"},
    {"code", "normalize", CodeNormalize, "zorvex-tool code normalize  < code text > code text"},
    {"watch", "", Watch, "zorvex-tool watch --gateway HOST[:PORT] --user NAME [--visible] [--notify] [--ssl]  (until input ends)"},
    {"chat", "", Chat, "zorvex-tool chat --gateway HOST[:PORT] --user NAME [--room ZORVEX] [--host [--invite USER]] [--typing] [--ssl]  (lines in, events out)"},
    {"screen", "render", ScreenRender, "zorvex-tool screen render  < screen-update records > PPM picture (exit 2: an update failed)"},
    {"view", "", View,
     "zorvex-tool view --gateway HOST[:PORT] --user NAME [--host ZORVEX] [--ppm FILE] [--clipboard-out FILE] [--seconds N] [--known-hosts FILE] [--ssl]  (until input ends)"},
    {"code", "to-xmlrpc", CodeToXmlRpc, "zorvex-tool code to-xmlrpc  < code text > XML-RPC text"},
    {"xmlrpc", "to-code", XmlRpcToCode, "zorvex-tool xmlrpc to-code  < XML-RPC value, call or response > code text"},
    {"check", "", Check, "zorvex-tool check nip|pesel|regon|mrn|excise|ean|email|folder|eori|vat  < text (code page 1250) > valid|invalid|unverifiable"},
    {"settings", "", Settings, "zorvex-tool settings [--program PATH]  (file, gateway HOST PORT, secure_key set|none, ca_file)"},
    {"replay", "", Replay,
     "zorvex-tool replay FILE [--from SECONDS] [--to SECONDS] [--ppm FILE]  (what a recording holds between the two; the picture at --to)"},
    {"export", "", Export, "zorvex-tool export FILE OUT.mp4|OUT.webm [--fps N] [--from SECONDS] [--to SECONDS] [--max-idle SECONDS]  (a recording as a video)"},
    {"obj", "convert", ObjConvert,
     "zorvex-tool obj convert --class NAME --from text|binary|xml --to text|binary|xml [--layout 1-5] [--encoding 0-5]"},
};

// Reads standard input in 64 KiB blocks until fread returns 0, at end or on error alike; empty
// input yields an empty string.
std::string ReadAllInput() {
  std::string data;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) data.append(buf, n);
  return data;
}

// Writes the bytes unchanged with no newline added, and flushes at once.
void WriteOutput(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

// Exit code 0 when help was asked for on standard output, 1 when printed to standard error after a
// missing or unknown command.
static int Usage(std::FILE* to) {
  std::fputs("Usage: zorvex-tool COMMAND [ARGUMENT]...\n"
             "Diagnostics and a headless portal client of the Zorvex remote desktop.\n\n"
             "Commands:\n",
             to);
  for (const Command& c : kCommands) std::fprintf(to, "  %s\n", c.usage);
  return to == stdout ? 0 : 1;
}

}  // namespace zorvex::tool

int main(int argc, char** argv) {
  using namespace zorvex::tool;
  std::vector<std::string> words(argv + 1, argv + argc);
  // With no words at all, the usage goes to standard error and the exit code is 1.
  if (words.empty() || words[0] == "help" || words[0] == "--help") return Usage(words.empty() ? stderr : stdout);
  if (words[0] == "--version") {
    zorvex::PrintVersion("zorvex-tool");
    return 0;
  }
  for (const Command& c : kCommands) {
    if (!c.run || words[0] != c.group) continue;
    // An empty name means a one-word command. For "code to-xmlrpc", group "code" and name
    // "to-xmlrpc" match, and the arguments start at words[2]. A bare "code" matches no entry and
    // ends as an unknown command.
    const bool twoWords = *c.name != '\0';
    if (twoWords && (words.size() < 2 || words[1] != c.name)) continue;
    const Args args(words.begin() + (twoWords ? 2 : 1), words.end());
    try {
      return c.run(args);
    } catch (const std::exception& e) {
      // Flushes pending standard output first, so output written so far appears before the error
      // message when both streams share a terminal.
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  // Falls through here when no entry matched; Usage then returns 1.
  std::fprintf(stderr, "zorvex-tool: unknown command\n");
  return Usage(stderr);
}
