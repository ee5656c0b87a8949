"""The few calls of libclang's C interface that check_against_sdk.py needs,
through ctypes: Debian ships libclang-16 with clang-16, but not its Python
bindings."""

import ctypes
import ctypes.util
import glob
from ctypes import POINTER, byref, c_char_p, c_int, c_longlong, c_uint, c_ulonglong, c_void_p


class CXString(ctypes.Structure):
    _fields_ = [("data", c_void_p), ("flags", c_uint)]


class CXCursor(ctypes.Structure):
    _fields_ = [("kind", c_int), ("xdata", c_int), ("data", c_void_p * 3)]


class CXType(ctypes.Structure):
    _fields_ = [("kind", c_int), ("data", c_void_p * 2)]


class CXSourceLocation(ctypes.Structure):
    _fields_ = [("ptr_data", c_void_p * 2), ("int_data", c_uint)]


class CXVersion(ctypes.Structure):
    _fields_ = [("major", c_int), ("minor", c_int), ("subminor", c_int)]


class CXPlatformAvailability(ctypes.Structure):
    _fields_ = [("platform", CXString), ("introduced", CXVersion), ("deprecated", CXVersion),
                ("obsoleted", CXVersion), ("unavailable", c_int), ("message", CXString)]


VISITOR = ctypes.CFUNCTYPE(c_int, CXCursor, CXCursor, c_void_p)

# Cursor kinds (Index.h).
STRUCT, UNION, ENUM, FIELD, ENUM_CONSTANT, FUNCTION, VAR = 2, 3, 5, 6, 7, 8, 9
OBJC_INTERFACE, OBJC_CATEGORY, OBJC_PROTOCOL, OBJC_PROPERTY = 11, 12, 13, 14
OBJC_INSTANCE_METHOD, OBJC_CLASS_METHOD, TYPEDEF, LINKAGE_SPEC = 16, 17, 20, 23
OBJC_SUPERCLASS_REF, OBJC_PROTOCOL_REF, OBJC_CLASS_REF = 40, 41, 42
UNEXPOSED_DECL = 1
# Type kinds that are Objective-C objects.
OBJC_TYPE_KINDS = {27, 28, 108, 161, 162}
RECORD_TYPE, POINTER_TYPE = 105, 101
# CXTypeNullabilityKind
NONNULL, NULLABLE, UNSPECIFIED = 0, 1, 2
# CXObjCPropertyAttrKind
PROPERTY_READONLY = 0x01
# CXEvalResultKind
EVAL_INT, EVAL_FLOAT, EVAL_OBJC_STR, EVAL_STR, EVAL_CFSTR = 1, 2, 3, 4, 5


def _load():
    for name in sorted(glob.glob("/usr/lib/llvm-16/lib/libclang-16.so*")) + ["libclang-16.so.1", "libclang.so"]:
        try:
            return ctypes.CDLL(name)
        except OSError:
            continue
    raise OSError("libclang 16 not found (Debian: libclang1-16)")


lib = _load()


def _sig(name, restype, *argtypes):
    f = getattr(lib, name)
    f.restype = restype
    f.argtypes = list(argtypes)


_sig("clang_createIndex", c_void_p, c_int, c_int)
_sig("clang_parseTranslationUnit", c_void_p, c_void_p, c_char_p, POINTER(c_char_p), c_int, c_void_p, c_uint, c_uint)
_sig("clang_getTranslationUnitCursor", CXCursor, c_void_p)
_sig("clang_visitChildren", c_uint, CXCursor, VISITOR, c_void_p)
_sig("clang_getCString", c_char_p, CXString)
_sig("clang_disposeString", None, CXString)
_sig("clang_getCursorSpelling", CXString, CXCursor)
_sig("clang_getCursorType", CXType, CXCursor)
_sig("clang_getCursorResultType", CXType, CXCursor)
_sig("clang_getTypeSpelling", CXString, CXType)
_sig("clang_getCanonicalType", CXType, CXType)
_sig("clang_Type_getNullability", c_int, CXType)
_sig("clang_getPointeeType", CXType, CXType)
_sig("clang_Cursor_getNumArguments", c_int, CXCursor)
_sig("clang_Cursor_getArgument", CXCursor, CXCursor, c_uint)
_sig("clang_getEnumConstantDeclValue", c_longlong, CXCursor)
_sig("clang_getEnumConstantDeclUnsignedValue", c_ulonglong, CXCursor)
_sig("clang_getTypedefDeclUnderlyingType", CXType, CXCursor)
_sig("clang_Type_getSizeOf", c_longlong, CXType)
_sig("clang_Type_getOffsetOf", c_longlong, CXType, c_char_p)
_sig("clang_Cursor_getObjCPropertyGetterName", CXString, CXCursor)
_sig("clang_Cursor_getObjCPropertySetterName", CXString, CXCursor)
_sig("clang_Cursor_getObjCPropertyAttributes", c_uint, CXCursor, c_uint)
_sig("clang_getCursorPlatformAvailability", c_int, CXCursor, POINTER(c_int), POINTER(CXString), POINTER(c_int),
     POINTER(CXString), POINTER(CXPlatformAvailability), c_int)
_sig("clang_disposeCXPlatformAvailability", None, POINTER(CXPlatformAvailability))
_sig("clang_getCursorLocation", CXSourceLocation, CXCursor)
_sig("clang_getFileLocation", None, CXSourceLocation, POINTER(c_void_p), POINTER(c_uint), POINTER(c_uint),
     POINTER(c_uint))
_sig("clang_getFileName", CXString, c_void_p)
_sig("clang_isCursorDefinition", c_uint, CXCursor)
_sig("clang_getNumDiagnostics", c_uint, c_void_p)
_sig("clang_getDiagnostic", c_void_p, c_void_p, c_uint)
_sig("clang_getDiagnosticSeverity", c_int, c_void_p)
_sig("clang_formatDiagnostic", CXString, c_void_p, c_uint)
_sig("clang_disposeDiagnostic", None, c_void_p)
_sig("clang_Cursor_Evaluate", c_void_p, CXCursor)
_sig("clang_EvalResult_getKind", c_int, c_void_p)
_sig("clang_EvalResult_getAsLongLong", c_longlong, c_void_p)
_sig("clang_EvalResult_getAsDouble", ctypes.c_double, c_void_p)
_sig("clang_EvalResult_getAsStr", c_char_p, c_void_p)
_sig("clang_EvalResult_dispose", None, c_void_p)


def text(s: CXString) -> str:
    value = lib.clang_getCString(s)
    lib.clang_disposeString(s)
    return value.decode() if value else ""


def spelling(c: CXCursor) -> str:
    return text(lib.clang_getCursorSpelling(c))


def type_spelling(t: CXType) -> str:
    return text(lib.clang_getTypeSpelling(t))


def canonical(t: CXType) -> CXType:
    return lib.clang_getCanonicalType(t)


def children(c: CXCursor) -> list:
    out = []

    def visit(child, _parent, _data):
        out.append(child)
        return 1  # CXChildVisit_Continue

    lib.clang_visitChildren(c, VISITOR(visit), None)
    return out


def location(c: CXCursor) -> tuple[str, int]:
    f = c_void_p()
    line = c_uint()
    lib.clang_getFileLocation(lib.clang_getCursorLocation(c), byref(f), byref(line), None, None)
    return (text(lib.clang_getFileName(f)) if f.value else ""), line.value


def macos_introduced(c: CXCursor) -> tuple[int, int, int] | None:
    items = (CXPlatformAvailability * 8)()
    n = lib.clang_getCursorPlatformAvailability(c, None, None, None, None, items, 8)
    found = None
    for i in range(min(n, 8)):
        platform = lib.clang_getCString(items[i].platform)
        if platform == b"macos" and items[i].introduced.major >= 0:
            v = items[i].introduced
            found = (v.major, max(v.minor, 0), max(v.subminor, 0))
        lib.clang_disposeCXPlatformAvailability(byref(items[i]))
    return found


def evaluate(c: CXCursor):
    result = lib.clang_Cursor_Evaluate(c)
    if not result:
        return None
    try:
        kind = lib.clang_EvalResult_getKind(result)
        if kind == EVAL_INT:
            return lib.clang_EvalResult_getAsLongLong(result)
        if kind == EVAL_FLOAT:
            return lib.clang_EvalResult_getAsDouble(result)
        if kind in (EVAL_STR, EVAL_OBJC_STR, EVAL_CFSTR):
            return lib.clang_EvalResult_getAsStr(result).decode()
        return None
    finally:
        lib.clang_EvalResult_dispose(result)


class TranslationUnit:
    def __init__(self, path: str, args: list[str]):
        self.index = lib.clang_createIndex(0, 0)
        argv = (c_char_p * len(args))(*[a.encode() for a in args])
        # Skip function bodies (0x40); keep attributed types (0x1000), or
        # nullability is dropped from every declaration's type.
        self.tu = lib.clang_parseTranslationUnit(self.index, path.encode(), argv, len(args), None, 0, 0x40 | 0x1000)
        if not self.tu:
            raise RuntimeError(f"libclang could not parse {path}")

    def cursor(self) -> CXCursor:
        return lib.clang_getTranslationUnitCursor(self.tu)

    def errors(self) -> list[str]:
        out = []
        for i in range(lib.clang_getNumDiagnostics(self.tu)):
            d = lib.clang_getDiagnostic(self.tu, i)
            if lib.clang_getDiagnosticSeverity(d) >= 3:
                out.append(text(lib.clang_formatDiagnostic(d, 0x1 | 0x2)))
            lib.clang_disposeDiagnostic(d)
        return out
