#!/usr/bin/env bash
# Runs the Windows tests of both DLLs under wine (the 32-bit DLL with 32-bit wine) and compares what
# they produce with the Linux build. Needs wine, wine32, xvfb-run and the builds below; the stage
# script scripts/stages/40-windows.sh installs and builds everything first.
#
# Folders (defaults in brackets, relative to the repository):
#   KIV_LINUX_BUILD [build/linux]       kiv_winref (the Linux reference), vst3_render and the VST 3 bundle
#   KIV_WIN32_BUILD [build/win32]       Kiv_Maximizer.dll, 32-bit
#   KIV_WIN64_BUILD [build/win64]       Kiv_Maximizer.dll, 64-bit
#   KIV_WIN32_HOST  [build/win32-host]  kivwinhost.exe and kivvst3host.exe, 32-bit
#   KIV_WIN64_HOST  [build/win64-host]  kivwinhost.exe and kivvst3host.exe, 64-bit
#   KIV_WINE_WORK   [build/wine]        wine prefixes and test files
# KIV_ARCHES [32 64] picks the architectures. Exit status 0 when every check passed.
set -uo pipefail

# Every wine process of the run shares one virtual display of 24 bits (the editor's pixels are
# compared exactly); a wine server started without it would leave the editor without windows.
if [ -z "${KIV_WINE_XVFB:-}" ]; then
  export KIV_WINE_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
abs() { case $1 in /*) echo "$1" ;; *) echo "$root/$1" ;; esac; }
linux_build=$(abs "${KIV_LINUX_BUILD:-build/linux}")
work=$(abs "${KIV_WINE_WORK:-build/wine}")
arches=${KIV_ARCHES:-32 64}
ref=$linux_build/kiv_winref

export WINEDEBUG=-all
# No Mono or Gecko installer prompts while a prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

[ -x "$ref" ] || { echo "missing $ref (build the linux preset first)"; exit 1; }
mkdir -p "$work"

# Rendering cases: sample rate and normalised parameter settings (index=value). They cover the
# defaults (Full SK, fast, linked, EQ neutral), the hard-knee algorithms with heavy gain and every
# EQ band, the falling variants unlinked and forced to one channel, and other sample rates.
cases=(
  "defaults 44100 -"
  "smooth-eq 48000 0=0.9,1=0.2,3=0.2,6=0.5,7=0.8,8=0.3,9=0.9,10=0.5,11=0.5,12=0.5"
  "falling-sk-left 96000 0=0.75,2=0.9,3=1,4=0,5=0,13=0,14=0.5"
  "full-unlinked-right 32000 0=0.8,1=1,3=0,5=0,13=0,14=1,15=0"
  "smooth-sk-medium 44100 0=0.85,3=0.8,4=0.5,6=1,9=0.2"
)

"$ref" gen "$work/input.f32" 3 || { echo "cannot make the test signal"; exit 1; }
for c in "${cases[@]}"; do
  read -r name rate settings <<<"$c"
  "$ref" render "$work/input.f32" "$work/linux-$name.f32" "$rate" "$settings" || fail "linux render $name"
done

# The VST 3 cases: parameter id = normalised value (ids are the description's indices, 1000 the
# bypass), rendered on Linux by tests/formats/vst3's renderer.
vst3_ref=$linux_build/vst3_render
vst3_cases=(
  "defaults 44100 -"
  "eq-hot 48000 0=0.9,1=0.2,3=0.2,6=0.5,7=0.8,8=0.3,9=0.9,10=0.5,11=0.5,12=0.5"
  "falling-left 96000 0=0.75,2=0.9,3=1,4=0,5=0,13=0,14=0.5"
  "bypassed 44100 0=1,1000=1"
)
if [ -x "$vst3_ref" ]; then
  for c in "${vst3_cases[@]}"; do
    read -r name rate settings <<<"$c"
    "$vst3_ref" "$linux_build/Kiv_Maximizer.vst3" "$work/input.f32" "$work/linux-vst3-$name.f32" "$rate" "$settings" ||
      fail "linux VST 3 render $name"
  done
fi

for arch in $arches; do
  if [ "$arch" = 32 ]; then
    dll_dir=$(abs "${KIV_WIN32_BUILD:-build/win32}")
    host_dir=$(abs "${KIV_WIN32_HOST:-build/win32-host}")
    winearch=win32
  else
    dll_dir=$(abs "${KIV_WIN64_BUILD:-build/win64}")
    host_dir=$(abs "${KIV_WIN64_HOST:-build/win64-host}")
    winearch=win64
  fi
  dll=$dll_dir/Kiv_Maximizer.dll
  host=$host_dir/kivwinhost.exe
  export WINEPREFIX=$work/prefix$arch
  echo "--- $arch-bit: $dll under $winearch wine"
  wineserver -k >/dev/null 2>&1 || true
  [ -f "$dll" ] && [ -f "$host" ] || { fail "missing $dll or $host"; continue; }
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    WINEARCH=$winearch wineboot -i >/dev/null 2>&1 || { fail "cannot create the $winearch prefix"; continue; }
    wineserver -w
  fi
  grep -q "^#arch=$winearch" "$WINEPREFIX/system.reg" || { fail "$WINEPREFIX is not a $winearch prefix"; continue; }

  for c in "${cases[@]}"; do
    read -r name rate settings <<<"$c"
    out=$work/win$arch-$name.f32
    rm -f "$out"
    if wine "$host" render "$dll" "$work/input.f32" "$out" "$rate" "$settings"; then
      echo -n "$name: "
      "$ref" compare "$work/linux-$name.f32" "$out" 1e-6 --audible ||
        fail "$arch-bit $name differs from the Linux build"
    else
      fail "$arch-bit render $name"
    fi
  done

  # The VST 3 module in its bundle, rendered by our own VST 3 host: bit for bit the Linux module's.
  bundle=$dll_dir/Kiv_Maximizer.vst3
  v3host=$host_dir/kivvst3host.exe
  if [ -x "$vst3_ref" ] && [ -f "$v3host" ] && [ -d "$bundle" ]; then
    for c in "${vst3_cases[@]}"; do
      read -r name rate settings <<<"$c"
      out=$work/win$arch-vst3-$name.f32
      rm -f "$out"
      if wine "$v3host" "$(winepath -w "$bundle")" "$(winepath -w "$work/input.f32")" "$(winepath -w "$out")" \
          "$rate" "$settings"; then
        if cmp -s "$work/linux-vst3-$name.f32" "$out"; then
          echo "vst3 $name: the same bytes as the Linux module"
        else
          fail "$arch-bit VST 3 $name differs from the Linux module"
        fi
      else
        fail "$arch-bit VST 3 render $name"
      fi
    done
    wine "$v3host" editor "$(winepath -w "$bundle")" || fail "$arch-bit VST 3 editor checks"
  else
    fail "missing $vst3_ref, $v3host or $bundle"
  fi

  prefix=$work/win$arch-editor
  rm -f "$prefix"-*
  if wine "$host" editor "$dll" "$prefix"; then
    for state in short tall; do
      echo -n "editor $state: "
      "$ref" editor "$prefix-$state.par" "$prefix-$state.rgb" ||
        fail "$arch-bit editor picture ($state) differs from the headless rendering"
    done
  else
    fail "$arch-bit editor checks"
  fi
  wineserver -k 2>/dev/null || true
done

if [ $failures -ne 0 ]; then
  echo "$failures Windows check(s) failed"
  exit 1
fi
echo "all Windows checks passed"
