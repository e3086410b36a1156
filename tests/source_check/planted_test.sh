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
exit $fail
