// The gateway tests' short forms: "Put" rows written as string triples, and the text form
// of a "Get" answer, so expectations read as one string.
#pragma once

#include <string>
#include <vector>

#include "rtcInfo.h"

namespace zorvex::testing {

// Appends "Put" rows given as {"to", user, data}, {"fn", group, data}, {"s", group, user},
// {"u", group, user}, {"uf", group, ""}, {"t", group, owner}.
inline void AppendPutRows(TRtcDataSet& p, const std::vector<std::vector<std::string>>& rows) {
  for (const auto& r : rows) {
    p.Append();
    p.SetString(r[0], r[1]);
    if (r[0] == "to" || r[0] == "fn")
      p.SetString("d", r[2]);
    else if (r[0] != "uf")
      p.SetString("user", r[2]);
  }
}

// "USER:item,item USER:item", each item "in", "out", "on GROUP USER", "off GROUP USER" or
// "d=DATA".
inline std::string DescribeItems(const TRtcRecord& rec) {
  std::string out;
  for (int i = 0; i < rec.FieldCount(); ++i) {
    if (!out.empty()) out += ' ';
    out += rec.NameAt(i) + ":";
    const auto* arr = dynamic_cast<const TRtcArray*>(rec.ObjectAt(i));
    for (int j = 0; arr && j < arr->Count(); ++j) {
      if (j) out += ',';
      switch (arr->GetType(j)) {
        case vt_Boolean:
          out += arr->GetBoolean(j) ? "in" : "out";
          break;
        case vt_Record: {
          const TRtcRecord* g = arr->GetRecord(j);
          out += std::string(g->GetType("on") != vt_Null ? "on " : "off ") + g->GetString("fn") +
                 " " + g->GetString("user");
          break;
        }
        default:
          out += "d=" + arr->GetString(j);
      }
    }
  }
  return out;
}

}  // namespace zorvex::testing
