#!/usr/bin/env python3
"""The stand-in SDK declarations, held against Apple's real headers.

Given the folder of a real macOS SDK's headers (the SDK itself, or a mirror of
it laid out as `include/` + `Frameworks/`, or as `usr/include/` +
`System/Library/Frameworks/`), and optionally more folders for frameworks the
first lacks:

1. every file the Mac build compiles (cross_check.py's list) is compiled
   against the real headers instead of ./include, with clang 16 for
   arm64-apple-macos14.2 and libc++ 16;
2. every declaration in ./include is compared with the real one, through
   libclang: the selectors of methods and the accessors of properties
   (getter=/setter= included), types (canonical; nullability where the real
   header says nullable), enumeration constants and macro values, typedefs'
   underlying types, struct sizes and field offsets, availability where the
   stand-in states it, and the unit (pixels or points) where the real header's
   comment states one;
3. the selectors that the Mac logic sends by name through its operations
   tables must be declared by some class or protocol of the real SDK, unless
   the same file uses a class the public SDK does not have.

Frameworks that no given folder has are reported as not checked, never as
differences. Exits 1 on a difference that matters (marked DIFF); notes are
differences that cannot break the app (a stand-in stricter than the SDK).
Apple's headers stay where they are: nothing is copied into the repository.
"""

import argparse
import concurrent.futures
import os
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.dont_write_bytecode = True  # nothing left behind in the source tree

import cross_check  # noqa: E402
import libclang as lc  # noqa: E402

STAND_INS = HERE / "include"
GLIBC = "/usr/aarch64-linux-gnu/include"
# Apple clang defines this from the deployment target; clang 16 does not, and
# without it the 14.2 SDK's dispatch objects are no longer Objective-C objects.
REAL_DEFINES = ["-D__ENVIRONMENT_OS_VERSION_MIN_REQUIRED__=140200"]
# Stand-in flags that bend glibc into Apple's shape; the real SDK needs none.
STAND_IN_ONLY = {"-U__nonnull", "-U__nullable", "-D__NO_CTYPE", "-D_GNU_SOURCE"}
# Headers of ./include that are ours, not the SDK's.
OURS = {"ScreenCaptureKit/StandInAdditions.h"}
# The C types whose width the code relies on, declared in the probe so that
# the C library under the stand-ins is held against Darwin's too.
C_TYPES = ["int64_t", "uint64_t", "int32_t", "uint32_t", "intptr_t", "uintptr_t", "size_t", "intmax_t",
           "uintmax_t", "off_t", "ssize_t", "pid_t"]
# The C library under the stand-ins is glibc's: its off_t stays long, which
# nothing of ours overloads on.
C_TYPES_NOTED = {"off_t"}
# What the C library headers declare only when their base headers come first
# (Apple's xlocale.h adds the _l functions of the headers already included).
C_PRELUDE = ["stdio.h", "stdlib.h", "string.h", "wchar.h", "locale.h", "time.h", "ctype.h"]
UNIT = re.compile(r"\b(?:in|as)\s+(pixels|points)\b", re.IGNORECASE)


class Sdk:
    def __init__(self, roots: list[pathlib.Path]):
        self.roots = roots
        self.framework_dirs = [d for r in roots for d in (r / "Frameworks", r / "System/Library/Frameworks")
                               if d.is_dir()]
        self.include_dirs = [d for r in roots for d in (r / "include", r / "usr/include") if d.is_dir()]

    def headers_of(self, framework: str) -> list[pathlib.Path]:
        return [d / f"{framework}.framework/Headers" for d in self.framework_dirs
                if (d / f"{framework}.framework/Headers").is_dir()]

    def has_framework(self, framework: str) -> bool:
        return any((h / f"{framework}.h").exists() for h in self.headers_of(framework))

    def has_header(self, relative: str) -> bool:
        framework, _, rest = relative.partition("/")
        if rest and any((h / rest).exists() for h in self.headers_of(framework)):
            return True
        return any((d / relative).exists() for d in self.include_dirs)

    def flags(self) -> list[str]:
        out = []
        for d in self.include_dirs:
            out += ["-isystem", str(d)]
        for d in self.framework_dirs:
            out += ["-iframework", str(d)]
        return out


def stand_in_frameworks() -> list[str]:
    return sorted(p.name for p in STAND_INS.iterdir() if p.is_dir() and p.name[0].isupper())


def stand_in_headers() -> list[str]:
    return sorted(p.relative_to(STAND_INS).as_posix() for p in STAND_INS.rglob("*.h")
                  if p.relative_to(STAND_INS).as_posix() not in OURS)


# ---------------------------------------------------------------- compiling

def to_real(args: list[str], sdk: Sdk) -> list[str]:
    out = []
    i = 0
    while i < len(args):
        a = args[i]
        if a == "-isystem" and i + 1 < len(args) and args[i + 1] == str(STAND_INS):
            i += 2
            continue
        if a == "-isystem" and i + 1 < len(args) and args[i + 1] == GLIBC:
            out += sdk.flags()
            i += 2
            continue
        if a not in STAND_IN_ONLY:
            out.append(a)
        i += 1
    return out + REAL_DEFINES


def local_includes(path: pathlib.Path, search: list[pathlib.Path], seen: set) -> str:
    """The file's text and that of the project headers it includes, so that
    the frameworks it needs are known before compiling it."""
    if path in seen or not path.exists():
        return ""
    seen.add(path)
    body = path.read_text(errors="replace")
    out = [body]
    for name in re.findall(r'^\s*#\s*(?:include|import)\s+"([^"]+)"', body, re.M):
        for base in [path.parent] + search:
            if (base / name).exists():
                out.append(local_includes((base / name).resolve(), search, seen))
                break
    return "\n".join(out)


def frameworks_needed(entry: dict, source: pathlib.Path) -> set[str]:
    args = cross_check.compile_command(entry)
    search = [pathlib.Path(args[i + 1]) for i, a in enumerate(args[:-1]) if a == "-I"]
    search += [pathlib.Path(a[2:]) for a in args if a.startswith("-I") and len(a) > 2]
    body = local_includes(pathlib.Path(entry["file"]).resolve(), search + [source], set())
    return set(re.findall(r'^\s*#\s*(?:include|import)\s+<([A-Z]\w+)/', body, re.M))


def compile_against(entries: list[dict], sdk: Sdk, source: pathlib.Path, jobs: int) -> tuple[list, list]:
    missing = [f for f in stand_in_frameworks() if not sdk.has_framework(f)]
    runnable, skipped = [], []
    for e in entries:
        lacking = sorted(frameworks_needed(e, source) & set(missing))
        (skipped if lacking else runnable).append((e, lacking))

    def one(item):
        entry, _ = item
        command = to_real(cross_check.compile_command(entry), sdk) + ["-Werror=undeclared-selector"]
        done = subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True)
        return entry["file"], done.returncode, done.stderr

    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for file, status, errors in pool.map(one, runnable):
            name = os.path.relpath(file, source)
            lines = [l for l in errors.splitlines() if "error:" in l or "warning:" in l]
            if status != 0 or lines:
                failures.append(name)
                print(f"FAIL {name}")
                for line in lines[:12]:
                    print("    " + line)
            else:
                print(f"ok   {name}")
    for entry, lacking in skipped:
        print(f"not checked (needs {', '.join(lacking)}, missing from the SDK mirror): "
              f"{os.path.relpath(entry['file'], source)}")
    print(f"\ncompiled against the real headers: {len(runnable) - len(failures)} of {len(runnable)} files "
          f"without error or warning; {len(skipped)} not checked")
    return failures, skipped


# ---------------------------------------------------------------- declarations

class Report:
    def __init__(self):
        self.diffs: list[str] = []
        self.notes: list[str] = []
        self.unchecked: dict[str, int] = {}
        self.from_text = 0
        self.compared = 0

    def diff(self, where: str, what: str):
        self.diffs.append(f"DIFF {where}: {what}")

    def note(self, where: str, what: str):
        self.notes.append(f"note {where}: {what}")


def norm_type(spelling: str, tags: dict | None = None) -> str:
    if tags:
        spelling = re.sub(r"\b\w+\b", lambda m: tags.get(m.group(0), m.group(0)), spelling)
    s = re.sub(r"\b_?_?(Nonnull|Nullable|Null_unspecified|nonnull|nullable|_Nullable_result)\b", "", spelling)
    s = s.replace("__kindof", "")
    # Lightweight generics do not change what is passed.
    while True:
        t = re.sub(r"(\w)\s*<[^<>()]*>", r"\1", s)
        if t == s:
            break
        s = t
    s = re.sub(r"\s+", " ", s).strip()
    return re.sub(r"\s*([*&(),^])\s*", r"\1", s)


def is_object(t) -> bool:
    return lc.canonical(t).kind in lc.OBJC_TYPE_KINDS


def nullability(t) -> int:
    return lc.lib.clang_Type_getNullability(t)


def comment_units(path: str, line: int) -> set[str]:
    """Units named by the declaration's own comment: the block just above it
    and anything after it on its line."""
    try:
        lines = pathlib.Path(path).read_text(errors="replace").splitlines()
    except OSError:
        return set()
    i = line - 1
    if i < 0 or i >= len(lines):
        return set()
    text = [lines[i]]
    j = i - 1
    in_block = False
    while j >= 0:
        s = lines[j].strip()
        if s.endswith("*/"):
            in_block = True
        if in_block:
            text.append(s)
            if s.startswith("/*"):
                in_block = False
                if j > 0 and not lines[j - 1].strip().endswith("*/") and not lines[j - 1].strip().startswith("//"):
                    break
            j -= 1
            continue
        if s.startswith("//"):
            text.append(s)
            j -= 1
            continue
        if s.startswith("@property") or s.endswith(",") or not s:
            break
        break
    return {m.lower() for m in UNIT.findall(" ".join(text))}


def text_units(dirs: list[pathlib.Path], name: str) -> tuple[set[str], str] | None:
    """For frameworks present only as header text: find the declaration of
    `name` and read its comment."""
    pattern = re.compile(rf"(\bextern\b.*\b{re.escape(name)}\b|@property.*\b{re.escape(name)}\s*;)")
    for d in dirs:
        for header in sorted(d.glob("*.h")):
            for n, line in enumerate(header.read_text(errors="replace").splitlines(), 1):
                if pattern.search(line) and not line.lstrip().startswith(("//", "*")):
                    return comment_units(str(header), n), f"{header.name}:{n}"
    return None


class Decls:
    """The declarations of one translation unit, by name."""

    def __init__(self, tu: lc.TranslationUnit, keep=None, prefer: set[str] = frozenset()):
        self.functions, self.vars, self.typedefs, self.structs = {}, {}, {}, {}
        self.enum_constants = {}
        self.containers: dict[str, list] = {}  # class or protocol name -> cursors
        self.kinds: dict[str, str] = {}       # name -> "class" | "protocol"
        self.order: list[tuple[str, str]] = []
        self._members: dict[str, dict] = {}
        self.all_typedefs = {}
        self._walk(tu.cursor(), keep)
        self.tags = self._tags(prefer)

    def _tags(self, prefer) -> dict[str, str]:
        """Opaque and C-library record tags by the typedef that names them:
        `struct __CFString` and a stand-in's own tag are both CFStringRef's."""
        named: dict[str, list[str]] = {}
        for name, c in self.all_typedefs.items():
            t = lc.canonical(lc.lib.clang_getCursorType(c))
            if t.kind == lc.POINTER_TYPE:
                t = lc.canonical(lc.lib.clang_getPointeeType(t))
            if t.kind != lc.RECORD_TYPE:
                continue
            tag = lc.type_spelling(t).replace("const ", "").replace("volatile ", "").strip()
            named.setdefault(tag, []).append(name)
        return {tag: "tag_" + sorted(names, key=lambda n: (n not in prefer, "Mutable" in n, len(n), n))[0]
                for tag, names in named.items()}

    def _walk(self, parent, keep):
        for c in lc.children(parent):
            k = c.kind
            if k in (lc.LINKAGE_SPEC, lc.UNEXPOSED_DECL):
                self._walk(c, keep)
                continue
            if k == lc.TYPEDEF:
                self.all_typedefs[lc.spelling(c)] = c
            if keep and not keep(c):
                continue
            name = lc.spelling(c)
            if k == lc.FUNCTION:
                self.functions.setdefault(name, c)
                self.order.append(("function", name))
            elif k == lc.VAR:
                self.vars[name] = c
                self.order.append(("var", name))
            elif k == lc.TYPEDEF:
                self.typedefs[name] = c
                self.order.append(("typedef", name))
            elif k in (lc.STRUCT, lc.UNION) and lc.lib.clang_isCursorDefinition(c) and name:
                self.structs[name] = c
                self.order.append(("struct", name))
            elif k == lc.ENUM:
                for e in lc.children(c):
                    if e.kind == lc.ENUM_CONSTANT:
                        self.enum_constants[lc.spelling(e)] = e
                        self.order.append(("enum constant", lc.spelling(e)))
            elif k in (lc.OBJC_INTERFACE, lc.OBJC_CATEGORY, lc.OBJC_PROTOCOL):
                owner = name
                if k == lc.OBJC_CATEGORY:
                    owner = next((lc.spelling(r) for r in lc.children(c) if r.kind == lc.OBJC_CLASS_REF), name)
                self.containers.setdefault(owner, []).append(c)
                self.kinds[owner] = "protocol" if k == lc.OBJC_PROTOCOL else "class"
                if ("container", owner) not in self.order:
                    self.order.append(("container", owner))

    def own_members(self, owner: str) -> tuple[dict, list[str]]:
        """Selector ('-sel' or '+sel') -> (kind, cursor, property name or None),
        and the names of the superclass and protocols."""
        if owner in self._members:
            return self._members[owner]
        members, parents = {}, []
        for container in self.containers.get(owner, []):
            for m in lc.children(container):
                if m.kind in (lc.OBJC_INSTANCE_METHOD, lc.OBJC_CLASS_METHOD):
                    sign = "-" if m.kind == lc.OBJC_INSTANCE_METHOD else "+"
                    members.setdefault(sign + lc.spelling(m), ("method", m, None))
                elif m.kind == lc.OBJC_PROPERTY:
                    attrs = lc.lib.clang_Cursor_getObjCPropertyAttributes(m, 0)
                    sign = "+" if attrs & 0x1000 else "-"
                    prop = lc.spelling(m)
                    members[sign + lc.text(lc.lib.clang_Cursor_getObjCPropertyGetterName(m))] = ("getter", m, prop)
                    if not attrs & lc.PROPERTY_READONLY:
                        setter = lc.text(lc.lib.clang_Cursor_getObjCPropertySetterName(m))
                        members.setdefault(sign + setter, ("setter", m, prop))
                elif m.kind in (lc.OBJC_SUPERCLASS_REF, lc.OBJC_PROTOCOL_REF):
                    parents.append(lc.spelling(m))
        self._members[owner] = (members, parents)
        return self._members[owner]

    def find(self, owner: str, selector: str):
        seen, queue = set(), [owner]
        while queue:
            o = queue.pop(0)
            if o in seen:
                continue
            seen.add(o)
            members, parents = self.own_members(o)
            if selector in members:
                return members[selector]
            queue += parents
        return None

    def properties(self, owner: str) -> dict:
        members, _ = self.own_members(owner)
        return {p: m for kind, m, p in members.values() if p}

    def all_selectors(self) -> set[str]:
        out = set()
        for owner in self.containers:
            out |= {s[1:] for s in self.own_members(owner)[0]}
        return out


def where(c) -> str:
    path, line = lc.location(c)
    try:
        path = pathlib.Path(path).resolve().relative_to(STAND_INS).as_posix()
    except ValueError:
        path = pathlib.Path(path).name
    return f"{path}:{line}"


def signature(kind: str, c):
    """(return type, [parameter types]) of a method, accessor or function."""
    if kind == "getter":
        return lc.lib.clang_getCursorType(c), []
    if kind == "setter":
        return None, [lc.lib.clang_getCursorType(c)]
    args = [lc.lib.clang_getCursorType(lc.lib.clang_Cursor_getArgument(c, i))
            for i in range(max(lc.lib.clang_Cursor_getNumArguments(c), 0))]
    return lc.lib.clang_getCursorResultType(c), args


TAGS = ({}, {})


def top_unconst(t: str) -> str:
    if t.endswith("*const"):
        return t[:-len("const")]
    return t[len("const "):] if "*" not in t and t.startswith("const ") else t


def compare_types(report: Report, at: str, label: str, mine, real, top_const_matters=True, given=False):
    """`given`: a value the code hands over (a parameter), not one it gets."""
    if mine is None or real is None:
        return
    a = norm_type(lc.type_spelling(lc.canonical(mine)), TAGS[0])
    b = norm_type(lc.type_spelling(lc.canonical(real)), TAGS[1])
    if a != b and not top_const_matters and top_unconst(a) == top_unconst(b):
        report.note(at, f"{label}: {lc.type_spelling(mine)} here, {lc.type_spelling(real)} in the SDK (a constant "
                        "either way)")
        return
    if a != b:
        if is_object(mine) and is_object(real):
            report.note(at, f"{label}: {lc.type_spelling(mine)} here, {lc.type_spelling(real)} in the SDK "
                            "(both objects)")
        else:
            report.diff(at, f"{label}: type {lc.type_spelling(mine)} ({a}), the SDK has "
                            f"{lc.type_spelling(real)} ({b})")
        return
    # What the code gets may be nil where the SDK says so; what it gives must
    # not be nil where the SDK says nonnull. The other way round is only
    # stricter than the SDK.
    n_mine, n_real = nullability(mine), nullability(real)
    risky, safe = (lc.NONNULL, lc.NULLABLE) if given else (lc.NULLABLE, lc.NONNULL)
    words = {lc.NONNULL: "nonnull", lc.NULLABLE: "nullable"}
    if n_real == risky and n_mine == safe:
        report.diff(at, f"{label}: {words[safe]} here, {words[risky]} in the SDK")
    elif n_real == risky and n_mine != risky:
        report.note(at, f"{label}: the SDK says {words[risky]}")


def compare_signature(report: Report, at: str, label: str, mine: tuple, real: tuple):
    (mr, ma), (rr, ra) = mine, real
    compare_types(report, at, f"{label} result", mr, rr)
    if len(ma) != len(ra):
        report.diff(at, f"{label}: {len(ma)} parameters here, {len(ra)} in the SDK")
        return
    for i, (a, b) in enumerate(zip(ma, ra)):
        compare_types(report, at, f"{label} parameter {i + 1}", a, b, given=True)


def compare_availability(report: Report, at: str, label: str, mine, real, real_owner=None):
    declared = lc.macos_introduced(mine)
    if declared is None:
        return
    actual = lc.macos_introduced(real) or (lc.macos_introduced(real_owner) if real_owner is not None else None)
    actual = actual or (0, 0, 0)
    fmt = lambda v: ".".join(str(x) for x in v) if v != (0, 0, 0) else "no mark"  # noqa: E731
    if declared < actual:
        report.diff(at, f"{label}: available from macOS {fmt(declared)} here, {fmt(actual)} in the SDK")
    elif declared > actual:
        report.note(at, f"{label}: macOS {fmt(declared)} here, {fmt(actual)} in the SDK (stricter here)")


def compare_units(report: Report, at: str, label: str, mine, real_path_line):
    path, line = lc.location(mine)
    here = comment_units(path, line)
    there = comment_units(*real_path_line) if isinstance(real_path_line[1], int) else real_path_line[0]
    if there and there != here:
        report.diff(at, f"{label}: the SDK's comment gives it in {', '.join(sorted(there))}; "
                        f"the stand-in says {', '.join(sorted(here)) or 'nothing'}")


def owner_framework(c) -> str:
    path, _ = lc.location(c)
    try:
        return pathlib.Path(path).resolve().relative_to(STAND_INS).parts[0]
    except ValueError:
        return ""


def check_declarations(mine: Decls, real: Decls, sdk: Sdk, probe_path: str, report: Report):
    TAGS[0].update(mine.tags)
    TAGS[1].update(real.tags)
    missing = {f for f in stand_in_frameworks() if not sdk.has_framework(f)}

    def skip(c) -> bool:
        fw = owner_framework(c)
        if fw in missing:
            report.unchecked[fw] = report.unchecked.get(fw, 0) + 1
            return True
        return False

    for kind, name in mine.order:
        if kind == "function":
            c = mine.functions[name]
            if skip(c) or name.lower().startswith("vantrel"):
                continue
            report.compared += 1
            r = real.functions.get(name)
            if r is None:
                report.diff(where(c), f"{name}(): not declared by the SDK")
                continue
            compare_signature(report, where(c), f"{name}()", signature("function", c), signature("function", r))
            compare_availability(report, where(c), f"{name}()", c, r)
            compare_units(report, where(c), f"{name}()", c, lc.location(r))
        elif kind == "var":
            c = mine.vars[name]
            if name.startswith("vprobe_") or name.lower().startswith("vantrel") or skip(c):
                continue
            report.compared += 1
            r = real.vars.get(name)
            if r is None:
                report.diff(where(c), f"{name}: not declared by the SDK")
                continue
            compare_types(report, where(c), name, lc.lib.clang_getCursorType(c), lc.lib.clang_getCursorType(r),
                          top_const_matters=False)
            compare_availability(report, where(c), name, c, r)
            compare_units(report, where(c), name, c, lc.location(r))
        elif kind == "typedef":
            c = mine.typedefs[name]
            if skip(c):
                continue
            shown = name[len("vprobe_"):] if name.startswith("vprobe_") else name
            r = real.typedefs.get(name)
            if r is None:
                if not name.startswith("vprobe_"):
                    report.note(where(c), f"typedef {name}: not in the SDK under that name")
                continue
            report.compared += 1
            a = lc.type_spelling(lc.canonical(lc.lib.clang_getCursorType(c)))
            b = lc.type_spelling(lc.canonical(lc.lib.clang_getCursorType(r)))
            if norm_type(a, mine.tags) != norm_type(b, real.tags):
                if shown in C_TYPES_NOTED:
                    report.note("C library", f"{shown} is {a} here (glibc's), {b} in the SDK")
                else:
                    report.diff(where(c) if not name.startswith("vprobe_") else "C library",
                                f"{shown} is {a} here, {b} in the SDK")
        elif kind == "struct":
            c = mine.structs[name]
            if skip(c):
                continue
            report.compared += 1
            r = real.structs.get(name)
            if r is None:
                report.diff(where(c), f"struct {name}: not defined by the SDK")
                continue
            tm, tr = lc.lib.clang_getCursorType(c), lc.lib.clang_getCursorType(r)
            sm, sr = lc.lib.clang_Type_getSizeOf(tm), lc.lib.clang_Type_getSizeOf(tr)
            if sm != sr:
                report.diff(where(c), f"sizeof({name}) is {sm} here, {sr} in the SDK")
            real_fields = {lc.spelling(f) for f in lc.children(r) if f.kind == lc.FIELD}
            for f in lc.children(c):
                if f.kind != lc.FIELD:
                    continue
                field = lc.spelling(f)
                if field not in real_fields:
                    report.diff(where(f), f"{name}.{field}: no such field in the SDK")
                    continue
                om = lc.lib.clang_Type_getOffsetOf(tm, field.encode())
                orr = lc.lib.clang_Type_getOffsetOf(tr, field.encode())
                if om != orr:
                    report.diff(where(f), f"offsetof({name}, {field}) is {om // 8} here, {orr // 8} in the SDK")
        elif kind == "enum constant":
            c = mine.enum_constants[name]
            if skip(c):
                continue
            report.compared += 1
            value = lc.lib.clang_getEnumConstantDeclValue(c)
            r = real.enum_constants.get(name)
            actual = lc.lib.clang_getEnumConstantDeclValue(r) if r is not None else None
            if actual is None and f"vprobe_m_{name}" in real.vars:
                actual = lc.evaluate(real.vars[f"vprobe_m_{name}"])
            if actual is None:
                report.diff(where(c), f"{name}: not in the SDK")
            elif actual != value:
                report.diff(where(c), f"{name} is {value} here, {actual} in the SDK")
            else:
                compare_availability(report, where(c), name, c, r) if r is not None else None
        elif kind == "container":
            cursors = mine.containers[name]
            if skip(cursors[0]):
                continue
            check_container(mine, real, name, report)

    # #define'd values, through the probe's variables.
    for var, c in mine.vars.items():
        if not var.startswith("vprobe_m_"):
            continue
        macro = var[len("vprobe_m_"):]
        if macro in mine.enum_constants:
            continue
        value = lc.evaluate(c)
        if value is None:
            continue
        report.compared += 1
        r = real.vars.get(var)
        actual = lc.evaluate(r) if r is not None else None
        if actual is None and macro in real.enum_constants:
            actual = lc.lib.clang_getEnumConstantDeclValue(real.enum_constants[macro])
        if actual is None:
            report.diff(f"#define {macro}", "not in the SDK (or not a constant there)")
        elif actual != value:
            report.diff(f"#define {macro}", f"{value!r} here, {actual!r} in the SDK")


def check_container(mine: Decls, real: Decls, owner: str, report: Report):
    if owner not in real.containers:
        report.diff(where(mine.containers[owner][0]), f"{mine.kinds[owner]} {owner}: not in the SDK")
        return
    real_owner = next((c for c in real.containers[owner] if c.kind != lc.OBJC_CATEGORY), real.containers[owner][0])
    compare_availability(report, where(mine.containers[owner][0]), owner, mine.containers[owner][0], real_owner)
    members, _ = mine.own_members(owner)
    real_props = {}
    for o in [owner]:
        real_props.update(real.properties(o))
    for selector, (kind, c, prop) in members.items():
        report.compared += 1
        label = f"{selector[0]}[{owner} {selector[1:]}]"
        if prop:
            label += f" ({kind} of {prop})"
        found = real.find(owner, selector)
        if found is None:
            hint = ""
            rp = real_props.get(prop) if prop else None
            if rp is not None:
                getter = lc.text(lc.lib.clang_Cursor_getObjCPropertyGetterName(rp))
                readonly = lc.lib.clang_Cursor_getObjCPropertyAttributes(rp, 0) & lc.PROPERTY_READONLY
                setter = "none (readonly)" if readonly else lc.text(lc.lib.clang_Cursor_getObjCPropertySetterName(rp))
                hint = f"; the SDK's {prop} has getter {getter}, setter {setter}"
            report.diff(where(c), f"{label}: no such selector in the SDK{hint}")
            continue
        rkind, rc, rprop = found
        compare_signature(report, where(c), label, signature(kind, c), signature(rkind, rc))
        # A member's mark is usually its class's; only one of its own is news.
        if lc.macos_introduced(c) != lc.macos_introduced(mine.containers[owner][0]):
            compare_availability(report, where(c), label, c, rc, real_owner)
        compare_units(report, where(c), label, c, lc.location(rc))


# ---------------------------------------------------------------- the probe

def macros() -> list[str]:
    names = []
    for header in stand_in_headers():
        for m in re.finditer(r"^\s*#\s*define\s+([A-Za-z]\w*)\s+(.+)$", (STAND_INS / header).read_text(), re.M):
            name, value = m.group(1), m.group(2).strip()
            if name.startswith(("VANTREL_", "API_", "NS_", "CF_", "OBJC_", "DISPATCH_", "__")):
                continue
            if re.fullmatch(r"-?\(?[\w'\"\s|<>+()-]+\)?", value):
                names.append(name)
    return sorted(set(names))


def probe_source(headers: list[str], macro_names: list[str]) -> str:
    lines = [f"#include <{h}>" for h in C_PRELUDE] + [f"#import <{h}>" for h in headers]
    lines += [f"typedef {t} vprobe_{t};" for t in C_TYPES]
    lines += [f"static const auto vprobe_m_{m} = {m};" for m in macro_names]
    return "\n".join(lines) + "\n"


def parse_args_from(entries: list[dict]) -> list[str]:
    """The flags the build gives an Objective-C++ file, for libclang."""
    entry = next(e for e in entries if e["file"].endswith("core_audio_ops.mm"))
    args = cross_check.compile_command(entry)[1:]
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-c", "-x"):
            skip = True
            continue
        if a == entry["file"] or a.startswith("-W") or a == "-fsyntax-only":
            continue
        out.append(a)
    return ["-x", "objective-c++"] + out + ["-fparse-all-comments", "-Wno-everything"]


# ---------------------------------------------------------------- selectors sent by name

def sent_selectors(source: pathlib.Path) -> list[tuple[str, str, set[str]]]:
    out = []
    for path in sorted((source / "platform/macos").glob("*.cpp")):
        body = path.read_text()
        classes = set(re.findall(r'get_class\(\s*"(\w+)"', body))
        for m in re.finditer(r"\bsend_\w+\(", body):
            window = re.sub(r'get_class\(\s*"\w+"\s*\)', "", body[m.end():m.end() + 240])
            literal = re.search(r'"([A-Za-z_][\w:]*)"', window)
            if literal:
                out.append((path.relative_to(source).as_posix(), literal.group(1), classes))
    return out


def check_sent(source: pathlib.Path, mine: Decls, real: Decls, sdk: Sdk, report: Report):
    declared = real.all_selectors()
    missing = {f for f in stand_in_frameworks() if not sdk.has_framework(f)}
    missing_classes = {o for o, cs in mine.containers.items() if owner_framework(cs[0]) in missing}
    seen = set()
    for file, selector, classes in sent_selectors(source):
        if (file, selector) in seen:
            continue
        seen.add((file, selector))
        report.compared += 1
        if selector in declared:
            continue
        private = sorted(c for c in classes if c not in real.containers and c not in missing_classes)
        unmirrored = sorted(c for c in classes if c in missing_classes)
        if private:
            report.unchecked["selectors sent to classes not in the public SDK"] = \
                report.unchecked.get("selectors sent to classes not in the public SDK", 0) + 1
        elif unmirrored:
            report.unchecked["selectors of frameworks missing from the mirror"] = \
                report.unchecked.get("selectors of frameworks missing from the mirror", 0) + 1
        else:
            report.diff(file, f"sends {selector}, which no class or protocol of the SDK declares")


# ---------------------------------------------------------------- main

def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("sdk", type=pathlib.Path, nargs="*",
                        help="a real SDK's folder; more folders for the frameworks the first lacks")
    parser.add_argument("--from-env", metavar="VARIABLE",
                        help="take the folders from this environment variable (separated by colons), and skip "
                             "(exit 77) when it is unset; VARIABLE_TEXT gives --text-only folders the same way")
    parser.add_argument("--source", type=pathlib.Path, default=HERE.parent.parent)
    parser.add_argument("--build", type=pathlib.Path, required=True,
                        help="where CMake configures the Mac build (as for cross_check.py)")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--text-only", type=pathlib.Path, action="append", default=[],
                        help="folders of a framework's header text (Framework.framework/Headers/*.h) read for the "
                             "units in their comments only, when the framework is not in the SDK folders")
    parser.add_argument("--skip-compile", action="store_true", help="only compare the declarations")
    options = parser.parse_args()
    if options.from_env:
        folders = [f for f in os.environ.get(options.from_env, "").split(":") if f]
        if not folders or not Sdk([pathlib.Path(f) for f in folders[:1]]).include_dirs:
            print(f"skipped: {options.from_env} does not name a macOS SDK's headers "
                  "(a folder with include/ and Frameworks/); Apple's headers are not part of the repository")
            return 77
        options.sdk = [pathlib.Path(f) for f in folders]
        options.text_only += [pathlib.Path(f) for f in os.environ.get(options.from_env + "_TEXT", "").split(":") if f]
    if not options.sdk:
        parser.error("give the folder of a real SDK")
    source, build = options.source.resolve(), options.build.resolve()
    sdk = Sdk([p.resolve() for p in options.sdk])
    if not sdk.include_dirs or not sdk.framework_dirs:
        sys.exit(f"{options.sdk[0]}: no include/ or Frameworks/ here; give the folder of an SDK")

    cross_check.configure(source, build)
    import json
    entries = [e for e in json.loads((build / "compile_commands.json").read_text())
               if not pathlib.Path(e["file"]).resolve().is_relative_to(build)]

    failures = []
    if not options.skip_compile:
        print("== The Mac build against the real headers")
        failures, _ = compile_against(entries, sdk, source, options.jobs)

    print("\n== The stand-in declarations against the real ones")
    report = Report()
    base = parse_args_from(entries)
    names = macros()
    with tempfile.TemporaryDirectory() as tmp:
        probe = pathlib.Path(tmp) / "probe.mm"
        probe.write_text(probe_source(stand_in_headers() + sorted(OURS), names))
        mine_tu = lc.TranslationUnit(str(probe), base)
        errors = mine_tu.errors()
        if errors:
            print("the stand-ins do not parse:\n  " + "\n  ".join(errors[:10]))
            return 1
        in_stand_ins = lambda c: (lc.location(c)[0].startswith(str(STAND_INS)) or  # noqa: E731
                                  lc.spelling(c).startswith("vprobe_"))
        mine = Decls(mine_tu, in_stand_ins)

        real_headers = [h for h in stand_in_headers() if sdk.has_header(h)]
        real_headers += [f"{f}/{f}.h" for f in stand_in_frameworks()
                         if sdk.has_framework(f) and f"{f}/{f}.h" not in real_headers]
        probe.write_text(probe_source(real_headers, names))
        real_tu = lc.TranslationUnit(str(probe), to_real(base, sdk))
        real = Decls(real_tu, prefer=set(mine.all_typedefs))
        # A macro the SDK lacks leaves an error in the probe, reported below
        # as a difference; any other error means the headers did not parse.
        other = [e for e in real_tu.errors() if "vprobe_" not in e and "undeclared identifier" not in e]
        if other:
            print("the real headers do not parse:\n  " + "\n  ".join(other[:10]))
            return 1
        check_declarations(mine, real, sdk, str(probe), report)
        check_sent(source, mine, real, sdk, report)

        # Units stated by frameworks the SDK folders lack, from their text.
        for folder in options.text_only:
            for headers in sorted(folder.glob("*.framework/Headers")):
                fw = headers.parent.name.removesuffix(".framework")
                if sdk.has_framework(fw):
                    continue
                for kind, name in mine.order:
                    c = {"var": mine.vars, "function": mine.functions}.get(kind, {}).get(name)
                    if c is None or owner_framework(c) != fw:
                        continue
                    found = text_units([headers], name)
                    if found:
                        report.from_text += 1
                        compare_units(report, where(c), f"{name} (text of {found[1]})", c, (found[0], None))
                for owner, cs in mine.containers.items():
                    if owner_framework(cs[0]) != fw:
                        continue
                    for selector, (kind, c, prop) in mine.own_members(owner)[0].items():
                        if kind != "setter":
                            found = text_units([headers], prop or selector[1:].split(":")[0])
                            if found:
                                report.from_text += 1
                                compare_units(report, where(c), f"{owner}.{prop or selector[1:]} "
                                              f"(text of {found[1]})", c, (found[0], None))

    for line in report.diffs + report.notes:
        print(line)
    for what, count in sorted(report.unchecked.items()):
        suffix = "" if what.startswith("selectors") else " (missing from the SDK mirror)"
        print(f"not checked: {what}{suffix}: {count} declarations")
    if report.from_text:
        print(f"units read from header text only: {report.from_text} declarations")
    print(f"\n{report.compared} declarations compared: {len(report.diffs)} differences that matter, "
          f"{len(report.notes)} notes; {len(failures)} files fail to compile against the real headers")
    return 1 if report.diffs or failures else 0


if __name__ == "__main__":
    sys.exit(main())
