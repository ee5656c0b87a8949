#!/usr/bin/env python3
"""The macOS build, checked on Linux.

1. CMake's Apple branch of the project configures and generates through
   toolchain.cmake (as `make run` on a Mac configures it), so an error in the
   Apple-only CMake code fails here.
2. Every file that build compiles, as listed in its compile_commands.json
   (portable code, platform/macos, platform/dnssd, the window's Objective-C++),
   is compiled by clang for arm64-apple-macos14.2 against LLVM libc++ 16 and
   the SDK declarations in ./include, with the flags that build gives it.

What only a Mac can show (the real SDK's headers, linking, running) is not
checked here.
"""

import argparse
import concurrent.futures
import json
import os
import pathlib
import shlex
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent

# The SDK's availability markings are warnings by default; a call that the
# deployment target does not have must fail, as a Mac user would want.
EXTRA_FLAGS = ["-fsyntax-only", "-Werror=unguarded-availability", "-Werror=unguarded-availability-new",
               "-Werror=objc-method-access", "-Werror=objc-protocol-method-implementation"]

# Sources that must be part of the Mac build: a file of the macOS backend that
# the build no longer compiles is a file nobody checks any more.
MAC_SOURCES = ("platform/macos", "platform/dnssd")
NOT_ON_MAC = {"platform/dnssd/system_ops_compat.cpp"}


def configure(source: pathlib.Path, build: pathlib.Path) -> None:
    command = ["cmake", "-S", str(source), "-B", str(build), "-G", "Ninja",
               "--toolchain", str(HERE / "toolchain.cmake"),
               "-DCMAKE_BUILD_TYPE=Release", "-DVANTREL_BUILD_TESTS=OFF"]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        print(done.stdout[-4000:] + done.stderr[-6000:])
        sys.exit("macOS cross-check: CMake's Apple configuration failed (above)")


def compile_command(entry: dict) -> list[str]:
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = []
    skip = False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg == "-o":
            skip = True
            continue
        out.append(arg)
    return out + EXTRA_FLAGS


def check_one(entry: dict) -> tuple[str, int, str]:
    done = subprocess.run(compile_command(entry), cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], done.returncode, done.stderr


def missing_mac_sources(source: pathlib.Path, compiled: set[pathlib.Path]) -> list[str]:
    missing = []
    for folder in MAC_SOURCES:
        for path in sorted((source / folder).rglob("*")):
            if path.suffix not in (".cpp", ".mm"):
                continue
            relative = path.relative_to(source).as_posix()
            if relative not in NOT_ON_MAC and path.resolve() not in compiled:
                missing.append(relative)
    return missing


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source", type=pathlib.Path, default=HERE.parent.parent)
    parser.add_argument("--build", type=pathlib.Path, required=True)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    options = parser.parse_args()
    source = options.source.resolve()
    build = options.build.resolve()

    configure(source, build)
    entries = json.loads((build / "compile_commands.json").read_text())
    # The built-in pages, made into byte arrays by the build itself: making
    # them here would build their targets' dependencies first, and an array
    # of bytes compiles the same everywhere.
    entries = [e for e in entries if not pathlib.Path(e["file"]).resolve().is_relative_to(build)]

    compiled = {pathlib.Path(e["file"]).resolve() for e in entries}
    missing = missing_mac_sources(source, compiled)

    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for file, status, errors in pool.map(check_one, entries):
            name = os.path.relpath(file, source)
            if status != 0:
                failures.append(name)
                lines = [l for l in errors.splitlines() if "error:" in l]
                print(f"FAIL {name}")
                for line in lines[:12]:
                    print("    " + line)
                if len(lines) > 12:
                    print(f"    ... {len(lines) - 12} more errors")
            else:
                print(f"ok   {name}")

    print(f"\nmacOS cross-check: {len(entries) - len(failures)} of {len(entries)} files compile for "
          "arm64-apple-macos14.2 with libc++ 16")
    if missing:
        print("not compiled by the Mac build: " + ", ".join(missing))
    return 1 if failures or missing else 0


if __name__ == "__main__":
    sys.exit(main())
