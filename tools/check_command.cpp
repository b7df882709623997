// zorvex-tool check KIND: one registration-number, e-mail or folder check over standard
// input.
#include <string_view>

#include "ToolCommand.h"
#include "WDSprawdzanie.h"

namespace zorvex::tool {

namespace {

struct Kind {
  std::string_view name;
  int (*check)(std::string_view text);  // a CheckEORI result: 0 valid, 1 invalid, 2 unverifiable
};

template <bool (*Check)(std::string_view) noexcept>
int AsResult(std::string_view text) {
  return Check(text) ? kEoriValid : kEoriInvalid;
}
int Eori(std::string_view text) {
  return CheckEORI(text);
}

constexpr Kind kKinds[] = {
    {"nip", AsResult<CheckNIP>},          {"pesel", AsResult<CheckPESEL>},
    {"regon", AsResult<CheckREGON>},      {"mrn", AsResult<CheckMRN>},
    {"excise", AsResult<CheckExcise>},    {"ean", AsResult<CheckEAN>},
    {"email", AsResult<CheckEmailList>},  {"folder", AsResult<CheckFolderName>},
    {"eori", Eori},                       {"vat", AsResult<CheckVatEU>},
};

std::string KindList() {
  std::string list;
  for (const Kind& k : kKinds) list += (list.empty() ? "" : " ") + std::string(k.name);
  return list;
}

}  // namespace

// check KIND: the text on standard input is code page 1250; one trailing line feed (with
// a carriage return before it) is not part of it. Prints "valid", "invalid" or, for
// eori, "unverifiable", and a line feed.
int Check(const Args& args) {
  if (args.size() != 1) throw ToolError("check needs one KIND: " + KindList());
  for (const Kind& k : kKinds) {
    if (args[0] != k.name) continue;
    const std::string input = ReadAllInput();
    std::string_view text = input;
    if (text.ends_with('\n')) text.remove_suffix(text.ends_with("\r\n") ? 2 : 1);
    static constexpr std::string_view kWords[] = {"valid\n", "invalid\n", "unverifiable\n"};
    WriteOutput(kWords[k.check(text)]);
    return 0;
  }
  throw ToolError("check: unknown KIND \"" + args[0] + "\"; one of: " + KindList());
}

}  // namespace zorvex::tool
