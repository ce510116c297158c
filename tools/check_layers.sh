#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a subsystem above or
# beside its own. The layers, bottom up; a layer of several names holds
# subsystems side by side that must not include each other.
#   bash tools/check_layers.sh [source root]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
layers=(platform gl core track sim autopilot "render sound net" editor game)

declare -A rank
for i in "${!layers[@]}"; do
  for sub in ${layers[$i]}; do rank[$sub]=$i; done
done

status=0
for dir in "$root"/src/*/; do
  sub=$(basename "$dir")
  if [ -z "${rank[$sub]+x}" ]; then
    echo "src/$sub: a folder that is not in the layer list of tools/check_layers.sh"
    status=1
    continue
  fi
  while IFS=: read -r file line text; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([a-z_]+)\/.*/\1/' <<<"$text")
    [ "$target" = "$sub" ] && continue
    if [ -z "${rank[$target]+x}" ]; then
      continue  # not a subsystem's header
    fi
    if [ "${rank[$target]}" -ge "${rank[$sub]}" ]; then
      echo "${file#"$root"/}:$line: src/$sub may not include $target/ (above or beside it)"
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$dir" || true)
done
exit $status
