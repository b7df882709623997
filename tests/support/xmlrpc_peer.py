#!/usr/bin/env python3
"""A real XML-RPC peer for the interoperability tests: Python's standard xmlrpc.

  xmlrpc_peer.py write DIR   writes one document per case as DIR/<case>.xml (UTF-8),
                             each made by xmlrpc.client.dumps
  xmlrpc_peer.py read DIR    reads every DIR/*.xml with xmlrpc.client.loads and prints
                             one line per file, sorted: "<case> <JSON of what it read>"
"""
import datetime
import json
import os
import sys
import xmlrpc.client as xc


def written_cases():
    return {
        "int": xc.dumps((42,), methodresponse=True),
        "int_negative": xc.dumps((-2147483648,), methodresponse=True),
        "string_markup": xc.dumps(("a<b&c>d \"q\" 'x'",), methodresponse=True),
        "string_non_ascii": xc.dumps(("za\u017c\u00f3\u0142\u0107 \u20ac",), methodresponse=True),
        "string_empty": xc.dumps(("",), methodresponse=True),
        "floats": xc.dumps(((1.5, -0.1, 1e300, 0.0),), methodresponse=True),
        "booleans": xc.dumps(((True, False),), methodresponse=True),
        "datetime": xc.dumps((xc.DateTime(datetime.datetime(2024, 3, 5, 7, 8, 9)),), methodresponse=True),
        "binary": xc.dumps((xc.Binary(b"\x00\x01\xffabc" * 20),), methodresponse=True),
        "nested": xc.dumps(({"a": [1, "x", {"b": True}], "c": {}, "d": []},), methodresponse=True),
        "nil": xc.dumps((None,), methodresponse=True, allow_none=True),
        "call_positional": xc.dumps((1, "x"), methodname="sum"),
        "call_struct": xc.dumps(({"a": 1, "b": "x"},), methodname="login"),
        "call_one": xc.dumps(([1, 2],), methodname="one"),
        "call_no_params": xc.dumps((), methodname="ping"),
        "fault": xc.dumps(xc.Fault(4, "Too many <params> & more"), methodresponse=True),
        "fault_zero": xc.dumps(xc.Fault(0, "Plain"), methodresponse=True),
    }


def plain(v):
    """What a value read by Python is, in JSON terms that keep the type visible."""
    if isinstance(v, bool):
        return {"bool": v}
    if isinstance(v, int):
        return {"int": v}
    if isinstance(v, float):
        return {"double": repr(v)}
    if isinstance(v, str):
        return v
    if isinstance(v, xc.DateTime):
        return {"datetime": v.value}
    if isinstance(v, xc.Binary):
        return {"binary": v.data.hex()}
    if v is None:
        return None
    if isinstance(v, (list, tuple)):
        return [plain(x) for x in v]
    if isinstance(v, dict):
        return {k: plain(x) for k, x in v.items()}
    raise TypeError("unexpected %r" % (v,))


def read_one(data):
    try:
        params, method = xc.loads(data)
    except xc.Fault as f:
        return {"fault": [f.faultCode, f.faultString]}
    result = {"params": plain(params)}
    if method is not None:
        result["method"] = method
    return result


def main():
    mode, folder = sys.argv[1], sys.argv[2]
    if mode == "write":
        for name, text in written_cases().items():
            with open(os.path.join(folder, name + ".xml"), "wb") as f:
                f.write(text.encode("utf-8"))
    elif mode == "read":
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".xml"):
                continue
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read().decode("utf-8")
            try:
                line = json.dumps(read_one(data), sort_keys=True, ensure_ascii=True)
            except Exception as e:  # a document Python refuses
                line = json.dumps({"error": str(e)})
            print(name[:-4], line)
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
