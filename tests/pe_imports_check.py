#!/usr/bin/env python3
"""Checks that every PE file of the Windows package can load on Windows 7 SP1, 32-bit.

For each PE file under the folders given (or of the build's install when --install is given):
- it is 32-bit x86 (PE32, machine i386);
- each DLL it imports is shipped beside it or is a Windows 7 SP1 system DLL of a short list;
- each function it imports from a shipped DLL is exported by that DLL;
- each function it imports from a system DLL is one Windows 7 has: its name is compiled
  against mingw-w64's headers at _WIN32_WINNT=0x0601, where the headers hide what is newer;
  names the headers declare although Windows 7 lacks them are listed apart, and names the
  headers do not declare at all must be on a small reviewed list;
- no import is delay-loaded or by ordinal from a system DLL, as neither can be checked here;
- the programs (.exe, .com) are built for address randomisation and no-execute data.
--self-test builds small PE files that break each rule and expects each to be refused.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

# No compiler or binary tool run here outlives the test: each call ends within this.
TOOL_TIMEOUT = 120  # seconds

HERE = os.path.dirname(os.path.abspath(__file__))
LISTS = os.path.join(HERE, "pe_imports")
WINDOWS7 = ["-D_WIN32_WINNT=0x0601", "-DWINVER=0x0601", "-DNTDDI_VERSION=0x06010000"]
NEWEST = ["-D_WIN32_WINNT=0x0A00", "-DWINVER=0x0A00", "-DNTDDI_VERSION=0x0A000000"]
# In a PE32 file: the signature, the file header, the optional header's fixed part, then
# the data directory, whose 14th entry locates the delay-loaded imports.
DELAY_IMPORT_ENTRY = 4 + 20 + 96 + 13 * 8


def read_list(name):
    with open(os.path.join(LISTS, name), encoding="utf-8") as f:
        lines = (line.split("#", 1)[0].split() for line in f)
        return [words for words in lines if words]


class Image:
    """What objdump -p says of one PE file."""

    def __init__(self, path, text, delay_imports):
        self.path = path
        self.delay_imports = delay_imports
        self.name = os.path.basename(path).lower()
        found = re.search(r"file format (\S+)", text)
        self.format = found.group(1) if found else "?"
        found = re.search(r"^Magic\s+\S+\s+\((\S+)\)", text, re.M)
        self.magic = found.group(1) if found else "?"
        found = re.search(r"^DllCharacteristics\s+\S+\n((?:\t+[A-Z_]+\n)*)", text, re.M)
        self.dll_characteristics = set(found.group(1).split()) if found else set()
        # dll (lower case) -> [(its name as written, function name or None, ordinal)]
        self.imports = {}
        imports = text.split("The Import Tables", 1)[-1].split("The Export Tables", 1)[0]
        if "The Import Tables" in text:
            dll = None
            for line in imports.splitlines():
                found = re.match(r"\s*DLL Name: (\S+)", line)
                if found:
                    dll = found.group(1)
                    self.imports.setdefault(dll.lower(), [])
                    continue
                found = re.match(r"\t([0-9a-f]+)\t\s*(\d+)\s+(\S+)", line)
                if dll and found:
                    name = None if found.group(3) == "<none>" else found.group(3)
                    self.imports[dll.lower()].append((dll, name, int(found.group(2))))
        exports = text.split("[Ordinal/Name Pointer] Table", 1)
        self.exports = set()
        if len(exports) > 1:
            self.exports = set(re.findall(r"^\t\[\s*\d+\] (\S+)", exports[1], re.M))


def pe_header(path):
    """The offset of the PE signature, or None when the file is not a PE file."""
    with open(path, "rb") as f:
        head = f.read(64)
        if len(head) < 64 or head[:2] != b"MZ":
            return None
        offset = int.from_bytes(head[60:64], "little")
        f.seek(offset)
        return offset if f.read(4) == b"PE\0\0" else None


def header_fields(path):
    """The machine, the optional header's magic, and the delay import directory's address."""
    with open(path, "rb") as f:
        f.seek(pe_header(path) + 4)
        machine = int.from_bytes(f.read(2), "little")
        f.seek(pe_header(path) + 24)
        magic = int.from_bytes(f.read(2), "little")
        # objdump prints this entry as empty whatever it holds: read from the file.
        f.seek(pe_header(path) + DELAY_IMPORT_ENTRY)
        return machine, magic, int.from_bytes(f.read(4), "little")


def package_files(folders):
    for folder in folders:
        for top, _, names in os.walk(folder):
            for name in sorted(names):
                path = os.path.join(top, name)
                if os.path.isfile(path) and pe_header(path) is not None:
                    yield path, os.path.relpath(path, folder)


def undeclared(cc, headers, names, defines, scratch):
    """The names of `names` that the headers do not declare with these defines."""
    source = os.path.join(scratch, "imports.c")
    with open(source, "w", encoding="utf-8") as f:
        # winsock2.h must come before windows.h.
        for header in sorted(headers, key=lambda h: h != "winsock2.h"):
            f.write(f"#include <{header}>\n")
        f.write("void imports(void)\n{\n")
        first = 3 + len(headers)
        for name in names:
            f.write(f"    (void)&{name};\n")
        f.write("}\n")
    run = subprocess.run([cc, "-fsyntax-only", "-fmax-errors=0", *defines, source],
                         capture_output=True, text=True, env=dict(os.environ, LC_ALL="C"),
                         timeout=TOOL_TIMEOUT)
    missing = set()
    for found in re.finditer(r"imports\.c:(\d+):\d+: error: ", run.stderr):
        line = int(found.group(1)) - first
        if 0 <= line < len(names):
            missing.add(names[line])
    if run.returncode != 0 and not missing:
        raise RuntimeError(f"the generated file does not compile:\n{run.stderr}")
    return missing


def check(files, objdump, cc):
    """The files read, the faults found in them (one line each), and how many system
    functions were compiled."""
    system = {words[0].lower(): words[1:] for words in read_list("windows7-dlls.txt")}
    newer = {words[0] for words in read_list("newer-than-windows7.txt")}
    allowed = {words[0].lower(): set(words[1:]) for words in read_list("undeclared-allowed.txt")}
    images = []
    faults = []
    for path in files:
        machine, magic, delay_imports = header_fields(path)
        if (machine, magic) != (0x14C, 0x10B):
            # Not read further: this objdump reads only 32-bit x86 files.
            faults.append(f"{path}: not 32-bit x86 (machine {machine:#x}, magic {magic:#x})")
            continue
        run = subprocess.run([objdump, "-p", path], capture_output=True, text=True, check=True,
                             timeout=TOOL_TIMEOUT)
        images.append(Image(path, run.stdout, delay_imports))
    shipped = {image.name: image for image in images}
    to_compile = {}  # function -> [(image, dll)]
    for image in images:
        where = image.path
        if image.format != "pei-i386" or image.magic != "PE32":
            faults.append(f"{where}: not 32-bit x86 ({image.format}, {image.magic})")
        if image.name.endswith((".exe", ".com")):
            for flag in ("DYNAMIC_BASE", "NX_COMPAT"):
                if flag not in image.dll_characteristics:
                    faults.append(f"{where}: DllCharacteristics lacks {flag}")
        if image.delay_imports:
            faults.append(f"{where}: delay-loaded imports, which this check cannot see")
        for dll, entries in sorted(image.imports.items()):
            if dll.startswith(("api-ms-win-", "ext-ms-win-")):
                faults.append(f"{where}: imports the API set {entries[0][0] if entries else dll}"
                              f" ({', '.join(str(e[1]) for e in entries)})")
            elif dll in shipped:
                exports = shipped[dll].exports
                for _, name, _ in entries:
                    if name is not None and name not in exports:
                        faults.append(f"{where}: {name} is not exported by the shipped {dll}")
            elif dll in system:
                if dll == "msvcrt.dll":
                    # Windows 7 has msvcrt.dll, and mingw-w64's C runtime takes from it the C
                    # library it has had since Windows XP. Not checked name by name: its
                    # headers are the C library's and say nothing of Windows versions.
                    continue
                for _, name, ordinal in entries:
                    if name is None:
                        faults.append(f"{where}: imports ordinal {ordinal} of {dll}")
                    elif name in newer:
                        faults.append(f"{where}: {dll}!{name} is newer than Windows 7")
                    elif name not in allowed.get(dll, ()):
                        to_compile.setdefault(name, []).append((image, dll))
            else:
                faults.append(f"{where}: imports {entries[0][0] if entries else dll},"
                              " neither shipped nor a Windows 7 system DLL on the list")
    if to_compile:
        headers = {"windows.h"}
        for dll in system.values():
            headers.update(dll)
        names = sorted(to_compile)
        with tempfile.TemporaryDirectory() as scratch:
            hidden = undeclared(cc, headers, names, WINDOWS7, scratch)
            unknown = undeclared(cc, headers, sorted(hidden), NEWEST, scratch) if hidden else set()
        for name in sorted(hidden):
            for image, dll in to_compile[name]:
                if name in unknown:
                    faults.append(f"{image.path}: {dll}!{name} is not declared by the headers,"
                                  " so which Windows has it is unknown here")
                else:
                    faults.append(f"{image.path}: {dll}!{name} is hidden by the headers at"
                                  " Windows 7 (0x0601): it is newer")
    return images, faults, len(to_compile)


def install(build, scratch):
    subprocess.run(["cmake", "--install", build, "--prefix", scratch, "--strip"], check=True,
                   stdout=subprocess.DEVNULL, timeout=TOOL_TIMEOUT)
    return scratch


def self_test(objdump, cc):
    """Builds one small PE file for each rule and expects the rule's fault, and no other."""
    # (case, C source, compiler and linker options, the fault expected; None: passes)
    cases = [
        ("Windows 7 functions pass",
         "#include <windows.h>\nint main(void) { return (int)GetTickCount64()"
         " + (int)CreateFileW(0, 0, 0, 0, 0, 0, 0); }\n", [], None),
        ("Windows 8 function the headers declare at 0x0601",
         "#include <windows.h>\nint main(void) { FILETIME t; GetSystemTimePreciseAsFileTime(&t);"
         " return (int)t.dwLowDateTime; }\n", [],
         "kernel32.dll!GetSystemTimePreciseAsFileTime is newer than Windows 7"),
        ("Windows 8 function the headers hide at 0x0601",
         "#define _WIN32_WINNT 0x0602\n#include <windows.h>\n"
         "int main(void) { return (int)CreateFile2(0, 0, 0, 0, 0); }\n", [],
         "kernel32.dll!CreateFile2 is hidden by the headers at Windows 7"),
        ("API set of Windows 8",
         "#define _WIN32_WINNT 0x0602\n#include <windows.h>\n"
         "int main(void) { int a = 0, b = 0; return WaitOnAddress(&a, &b, 4, 0); }\n",
         ["-lsynchronization"], "imports the API set api-ms-win-core-synch-l1-2-0.dll"),
        ("DLL neither shipped nor of Windows 7",
         "void zlibVersion(void);\nint main(void) { zlibVersion(); return 0; }\n",
         ["-L.", "-lforeign"],
         "imports zlib1.dll, neither shipped"),
        ("function the shipped DLL does not export",
         "void Shipped(void);\nvoid Gone(void);\nint main(void) { Shipped(); Gone(); return 0; }\n",
         ["-L.", "-lshipped", "shipped.dll"], "Gone is not exported by the shipped shipped.dll"),
        ("ordinal import from a system DLL",
         "void OrdinalOnly(void);\nint main(void) { OrdinalOnly(); return 0; }\n",
         ["-L.", "-lordinal"], "imports ordinal 5 of kernel32.dll"),
        # GNU ld leaves the delay import directory empty even for dlltool's delay-load
        # libraries, so the row sets it the way other linkers do.
        ("delay-loaded import", "int main(void) { return 0; }\n", ["patch=delay"],
         "delay-loaded imports"),
        ("no address randomisation",
         "int main(void) { return 0; }\n", ["-Wl,--disable-dynamicbase"],
         "DllCharacteristics lacks DYNAMIC_BASE"),
        ("no data execution prevention",
         "int main(void) { return 0; }\n", ["-Wl,--disable-nxcompat"],
         "DllCharacteristics lacks NX_COMPAT"),
        ("64-bit machine", "int main(void) { return 0; }\n", ["patch=machine"],
         "not 32-bit x86"),
    ]
    failed = 0
    with tempfile.TemporaryDirectory() as scratch:
        defs = {"ordinal": "LIBRARY kernel32.dll\nEXPORTS\nOrdinalOnly @5 NONAME\n",
                "foreign": "LIBRARY zlib1.dll\nEXPORTS\nzlibVersion\n",
                "shipped": "LIBRARY shipped.dll\nEXPORTS\nShipped\nGone\n"}
        for name, text in defs.items():
            with open(os.path.join(scratch, f"{name}.def"), "w", encoding="utf-8") as f:
                f.write(text)
        dlltool = cc.replace("gcc-posix", "dlltool").replace("gcc", "dlltool")
        for name in ("ordinal", "foreign", "shipped"):
            subprocess.run([dlltool, "-d", f"{name}.def", "-l", f"lib{name}.a"], cwd=scratch,
                           check=True, timeout=TOOL_TIMEOUT)
        for number, (case, source, options, expected) in enumerate(cases):
            folder = os.path.join(scratch, f"case{number}")
            os.mkdir(folder)
            with open(os.path.join(folder, "main.c"), "w", encoding="utf-8") as f:
                f.write(source)
            exe = os.path.join(folder, "case.exe")
            link = [o for o in options if o.startswith("-")]
            subprocess.run([cc, "main.c", "-o", exe, "-L" + scratch, *link], cwd=folder,
                           check=True, timeout=TOOL_TIMEOUT)
            files = [exe]
            if "shipped.dll" in options:
                # The DLL beside the program exports one of the two functions it imports.
                dll = os.path.join(folder, "shipped.dll")
                with open(os.path.join(folder, "shipped.c"), "w", encoding="utf-8") as f:
                    f.write("__declspec(dllexport) void Shipped(void) {}\n")
                subprocess.run([cc, "-shared", "shipped.c", "-o", dll], cwd=folder, check=True,
                               timeout=TOOL_TIMEOUT)
                files.append(dll)
            # The machine field, or the delay import entry of the data directory.
            patches = {"patch=machine": (4, 0x8664, 2),
                       "patch=delay": (DELAY_IMPORT_ENTRY, 0x1000, 4)}
            for option in options:
                if option in patches:
                    where, value, size = patches[option]
                    with open(exe, "r+b") as f:
                        f.seek(pe_header(exe) + where)
                        f.write(value.to_bytes(size, "little"))
            _, faults, _ = check(files, objdump, cc)
            if expected is None:
                good = not faults
            else:
                good = len(faults) == 1 and expected in faults[0]
            print(f"{'ok' if good else 'FAIL'}: {case}: {'; '.join(faults) or 'passes'}")
            failed += not good
    return failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", default="i686-w64-mingw32-objdump")
    parser.add_argument("--cc", default="i686-w64-mingw32-gcc-posix")
    parser.add_argument("--install", metavar="BUILD", help="check the install of this build")
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("folders", nargs="*")
    args = parser.parse_args()
    if args.self_test:
        return 1 if self_test(args.objdump, args.cc) else 0
    with tempfile.TemporaryDirectory() as scratch:
        folders = list(args.folders)
        if args.install:
            folders.append(install(args.install, scratch))
        found = list(package_files(folders))
        files = [path for path, _ in found]
        if not files:
            print("FAIL: no PE files found", file=sys.stderr)
            return 1
        images, faults, functions = check(files, args.objdump, args.cc)
        for image, (_, shown) in zip(images, found):
            image.shown = shown
        for image in images:
            imports = sum(len(entries) for entries in image.imports.values())
            print(f"{image.shown}: {image.format}, {len(image.imports)} DLLs, {imports} functions,"
                  f" {' '.join(sorted(image.dll_characteristics))}")
        print(f"{len(images)} PE files; {functions} system functions compiled at Windows 7")
        for fault in faults:
            print(f"FAIL: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
