#!/usr/bin/env bash
# The check must catch each forbidden form planted in a scratch tree (the forms
# are split here so that this file itself stays clean).
set -u
check=${1:?usage: planted_test.sh CHECK}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
for line in 'int a = std::ro''und(x);' 'long b = lro''und(x);' 'fesetro''und(FE_DOWNWARD);' \
            'add_compile_options(-ffast''-math)'; do
  rm -f "$tmp"/*
  printf '%s\n' "$line" > "$tmp/planted.cpp"
  if bash "$check" "$tmp" >/dev/null; then
    echo "not caught: $line"; fail=1
  fi
done
printf 'int a = Round(x);\n' > "$tmp/planted.cpp"
bash "$check" "$tmp" >/dev/null || { echo "clean file rejected"; fail=1; }
# Window-system includes are caught under foundation/ and synth/ only.
rm -f "$tmp"/*
for area in foundation/core synth/engine; do
  for line in '#include "gui/DC.h"' '#include <X11/Xlib.h>' '  #  include "vcl/Classes.h"' '#include "x11/X11Backend.h"'; do
    rm -rf "$tmp/foundation" "$tmp/synth"
    mkdir -p "$tmp/$area"
    printf '%s\n' "$line" > "$tmp/$area/planted.h"
    if bash "$check" "$tmp" >/dev/null; then
      echo "not caught in $area: $line"; fail=1
    fi
  done
done
rm -rf "$tmp/foundation" "$tmp/synth"
mkdir -p "$tmp/controls" "$tmp/synth/engine"
printf '#include "gui/DC.h"\n' > "$tmp/controls/ok.h"
printf '#include "engine/guide.h"\n' > "$tmp/synth/engine/ok.h"
bash "$check" "$tmp" >/dev/null || { echo "GUI include outside foundation and synth rejected"; fail=1; }
exit $fail
