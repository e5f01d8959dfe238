#!/usr/bin/env python3
"""Checks the export and import tables of korvane.dll and HostComm.dll as
objdump -p shows them.

korvane.dll exports Driver, by name, at ordinal 2 and nothing else; it
imports HostComm.dll by ordinal only (the port library's 18 functions, no
names), MessageBoxA from USER32.dll, Sleep from KERNEL32.dll, and needs no
DLL besides those and the C runtime. HostComm.dll exports the same 18
functions at those ordinals.

usage: check_dll_tables.py [--objdump PROGRAM] KORVANE_DLL HOSTCOMM_DLL
"""
import argparse
import re
import subprocess
import sys

PORT_LIBRARY = {
    "NoteDriverError": 13, "QueueAppend": 20, "QueueTakeFirst": 21, "QueueRemove": 22,
    "QueueFirst": 24, "QueueNext": 25, "PortLibraryOpen": 30, "PortLibraryClose": 31,
    "PortOpen": 33, "PortSetReceiver": 34, "PortUnitNotice": 35, "PortRead": 37,
    "PortWrite": 38, "PortStart": 40, "PortGetParameter": 45, "PortSetParameter": 46,
    "ProfileGetString": 61, "ProfileGetInt": 62,
}
DRIVER_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "hostcomm.dll"}


def tables(objdump, path):
    """(exports: {ordinal: name or None}, imports: {dll: [(ordinal, name)]})"""
    text = subprocess.run([objdump, "-p", path], check=True, capture_output=True,
                          text=True).stdout
    exports, names, imports = {}, {}, {}
    base = None
    section = None
    dll = None
    for line in text.splitlines():
        if m := re.match(r"^Export Address Table -- Ordinal Base (\d+)", line):
            base, section = int(m.group(1)), "addresses"
            continue
        if line.startswith("[Ordinal/Name Pointer] Table"):
            section = "names"
            continue
        if m := re.match(r"^\s*DLL Name: (\S+)", line):
            dll, section = m.group(1).lower(), "imports"
            imports[dll] = []
            continue
        if not line.strip():
            if section != "imports" or dll is None or imports[dll]:
                section = None
            continue
        if section == "addresses":
            if m := re.match(r"^\s*\[\s*\d+\] \+base\[\s*(\d+)\]", line):
                exports[int(m.group(1))] = None
        elif section == "names":
            if m := re.match(r"^\s*\[\s*(\d+)\] (\S+)", line):
                names[int(m.group(1))] = m.group(2)
        elif section == "imports":
            fields = line.split()
            if len(fields) < 3 or not re.fullmatch(r"[0-9a-fA-F]+", fields[0]):
                continue
            if int(fields[0], 16) & 0x80000000:
                imports[dll].append((int(fields[1]), None if fields[2] == "<none>" else fields[2]))
            else:
                imports[dll].append((None, fields[2]))
    for index, name in names.items():
        exports[base + index] = name
    return exports, imports


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", default="i686-w64-mingw32-objdump")
    parser.add_argument("driver")
    parser.add_argument("hostcomm")
    args = parser.parse_args()
    faults = []

    exports, imports = tables(args.objdump, args.driver)
    if exports != {2: "Driver"}:
        shown = dict(list(exports.items())[:8])
        faults.append(f"driver exports {len(exports)} entries {shown}, wanted only Driver at "
                      "ordinal 2")
    if set(imports) != DRIVER_DLLS:
        faults.append(f"driver imports from {sorted(imports)}, wanted {sorted(DRIVER_DLLS)}")
    port = imports.get("hostcomm.dll", [])
    if any(ordinal is None or name is not None for ordinal, name in port):
        faults.append(f"HostComm.dll imported by name: {port}")
    if sorted(o for o, _ in port if o is not None) != sorted(PORT_LIBRARY.values()):
        faults.append(f"HostComm.dll ordinals {sorted(o for o, _ in port if o)}, wanted "
                      f"{sorted(PORT_LIBRARY.values())}")
    if [name for _, name in imports.get("user32.dll", [])] != ["MessageBoxA"]:
        faults.append(f"USER32.dll imports {imports.get('user32.dll')}, wanted MessageBoxA only")
    if "Sleep" not in [name for _, name in imports.get("kernel32.dll", [])]:
        faults.append("Sleep is not imported from KERNEL32.dll")

    exports, _ = tables(args.objdump, args.hostcomm)
    for name, ordinal in PORT_LIBRARY.items():
        if exports.get(ordinal) != name:
            faults.append(f"HostComm.dll ordinal {ordinal} is {exports.get(ordinal)}, wanted {name}")

    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
