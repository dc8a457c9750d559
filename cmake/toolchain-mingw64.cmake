# Cross-build for 64-bit Windows with the distribution's MinGW-w64 compiler, POSIX thread model.
# The programs are linked so that they import only Windows system DLLs: the C++ runtime, libgcc
# and winpthread go into each .exe.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(kit_mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${kit_mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${kit_mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${kit_mingw_triplet}-windres)
set(CMAKE_OBJDUMP ${kit_mingw_triplet}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${kit_mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static makes the linker take winpthread's archive too, not only libstdc++ and libgcc.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libstdc++ -static-libgcc")

# CTest starts the Windows test programs through Wine, in a Wine prefix of the build's own.
get_filename_component(kit_source_dir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${kit_source_dir}/scripts/wine-run --prefix ${CMAKE_BINARY_DIR}/wine/tests)
