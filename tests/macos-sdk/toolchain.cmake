# A Mac as CMake sees it, on a Linux machine: CMake's Apple branch of this
# project configures and generates here, and every file it would compile is
# compiled by clang for Apple silicon against LLVM libc++ 16 (the C++ library
# of Xcode 15.1) and the SDK declarations written out beside this file.
# Nothing links: try-compiles make static libraries, and the Homebrew
# packages' pkg-config files are stood in for by ./pkgconfig.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 23.2)  # macOS 14.2
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(CMAKE_OSX_ARCHITECTURES arm64 CACHE STRING "")
set(CMAKE_OSX_SYSROOT "" CACHE PATH "")

set(VANTREL_MACOS_TARGET arm64-apple-macos14.2)
set(CMAKE_C_COMPILER /usr/bin/clang-16)
set(CMAKE_CXX_COMPILER /usr/bin/clang++-16)
set(CMAKE_OBJCXX_COMPILER /usr/bin/clang++-16)
set(CMAKE_C_COMPILER_TARGET ${VANTREL_MACOS_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${VANTREL_MACOS_TARGET})
set(CMAKE_OBJCXX_COMPILER_TARGET ${VANTREL_MACOS_TARGET})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# Xcode's tools that CMake looks for and that only linking and installing
# use, which never happen here.
set(CMAKE_INSTALL_NAME_TOOL /bin/true)

# The search order of a Mac's compiler, with stand-ins: the C++ library's
# headers (Xcode's configuration first), the SDK (our declarations), clang's
# own headers, a C library (glibc's AArch64 headers, standing in for Apple's
# libSystem), then where Homebrew's libraries keep theirs (here /usr/include,
# searched last so that nothing of the host's C library comes first).
get_filename_component(vantrel_sdk "${CMAKE_CURRENT_LIST_DIR}" ABSOLUTE)
set(vantrel_llvm /usr/lib/llvm-16)
set(vantrel_flags
    "-nostdlibinc"
    "-isystem ${vantrel_sdk}/libcxx"
    "-isystem ${vantrel_llvm}/include/c++/v1"
    "-isystem ${vantrel_sdk}/include"
    "-isystem ${vantrel_llvm}/lib/clang/16/include"
    "-isystem /usr/aarch64-linux-gnu/include"
    "-idirafter /usr/include"
    # clang spells Apple's nullability this way on Darwin; glibc's headers use
    # the same names for attributes of their own.
    "-U__nonnull -U__nullable"
    # Apple's C library declares its BSD and POSIX extensions by default;
    # glibc needs asking, and its ctype macros assume glibc's locale layout.
    "-D_GNU_SOURCE -D__NO_CTYPE")
list(JOIN vantrel_flags " " vantrel_flags)
set(CMAKE_C_FLAGS_INIT "${vantrel_flags}")
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++ ${vantrel_flags}")
set(CMAKE_OBJCXX_FLAGS_INIT "-stdlib=libc++ ${vantrel_flags}")

set(ENV{PKG_CONFIG_LIBDIR} "${vantrel_sdk}/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# Homebrew's Boost has its CMake package under its prefix; Debian keeps it in
# the multiarch folder, which a Darwin build does not search.
file(GLOB vantrel_boost_dirs /usr/lib/*-linux-gnu/cmake/Boost-*)
list(GET vantrel_boost_dirs 0 vantrel_boost_dir)
set(Boost_DIR "${vantrel_boost_dir}" CACHE PATH "")
# zlib comes with the SDK on a Mac; its library is never linked here.
file(GLOB vantrel_zlib /usr/lib/*-linux-gnu/libz.so)
set(ZLIB_LIBRARY "${vantrel_zlib}" CACHE FILEPATH "")
