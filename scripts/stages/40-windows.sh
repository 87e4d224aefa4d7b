#!/usr/bin/env bash
# The Windows DLLs: both cross-builds (build/win32, build/win64), their exports and imports, and the
# tests under wine (tests/hosts/wine/): audio against the Linux build, the editor in a real window; the
# VST 3 modules likewise, their audio bit for bit the Linux module's.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

need_build_tools
# The 32-bit wine comes from the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  as_root apt-get update -qq
fi
need g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 \
  wine wine32:i386 wine64 xvfb xauth

configure_and_build win32
configure_and_build win64
# The Linux reference the wine results are compared with (already built by the Linux stage).
configure_and_build linux

# The Windows test host, one per architecture.
for arch in i686 x86_64; do
  dir=$KIV_ROOT/build/win$([ $arch = i686 ] && echo 32 || echo 64)-host
  (cd "$KIV_ROOT" && cmake -S tests/hosts/wine/host -B "$dir" -G Ninja --toolchain "$KIV_ROOT/cmake/mingw-$arch.cmake" \
    >/dev/null && cmake --build "$dir" -j "$KIV_JOBS")
done

# What a host sees of each DLL: its format, the two undecorated exports, system DLL imports only.
status=0
check_dll() {
  local dll=$1 objdump=$2 format=$3 expected=${4:-"VSTPluginMain main "}
  local info exports imports bad
  info=$("$objdump" -p "$dll")
  if ! "$objdump" -f "$dll" | grep -q "file format $format"; then
    echo "FAILED: $dll is not $format"
    status=1
  fi
  exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {t = 1; next} t && /^\t\[ *[0-9]+\] / {print $NF; next} t {t = 0}' \
    <<<"$info" | sort | tr '\n' ' ')
  if [ "$exports" != "$expected" ]; then
    echo "FAILED: $dll exports '$exports', expected '$expected'"
    status=1
  fi
  imports=$(awk '/DLL Name:/ {print $3}' <<<"$info" | sort -u)
  bad=$(grep -viE '^(kernel32|user32|gdi32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$' <<<"$imports" || true)
  if [ -n "$bad" ]; then
    echo "FAILED: $dll imports non-system DLLs: $(tr '\n' ' ' <<<"$bad")"
    status=1
  fi
  echo "$dll: $format; exports $exports; imports $(tr '\n' ' ' <<<"$imports")"
}
check_dll "$KIV_ROOT/build/win32/Kiv_Maximizer.dll" i686-w64-mingw32-objdump pei-i386
check_dll "$KIV_ROOT/build/win64/Kiv_Maximizer.dll" x86_64-w64-mingw32-objdump pei-x86-64
# The VST 3 modules in their bundles: the factory and the two optional entry points, undecorated.
check_dll "$KIV_ROOT/build/win32/Kiv_Maximizer.vst3/Contents/x86-win/Kiv_Maximizer.vst3" i686-w64-mingw32-objdump \
  pei-i386 "ExitDll GetPluginFactory InitDll "
check_dll "$KIV_ROOT/build/win64/Kiv_Maximizer.vst3/Contents/x86_64-win/Kiv_Maximizer.vst3" x86_64-w64-mingw32-objdump \
  pei-x86-64 "ExitDll GetPluginFactory InitDll "

bash "$KIV_ROOT/tests/hosts/wine/run-wine-tests.sh" || status=1
exit $status
