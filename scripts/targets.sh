#!/usr/bin/env bash
# docs/targets.md, the target list the map (docs/architecture.md) links,
# made whole from a configured tree's CMake dependency graph (--graphviz)
# and the one-line descriptions in scripts/targets.txt:
#
#   scripts/targets.sh [tree]           writes docs/targets.md
#   scripts/targets.sh --check [tree]   fails when docs/targets.md differs
#
# The tree is build/debug unless named (configure it with cmake --preset
# debug). Every target of the tree is listed but test programs and
# external libraries, sorted by name, each with its kind and what it links
# (an external library by its short name).
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
if [[ ${1:-} == --check ]]; then
  check=1
  shift
fi
tree=${1:-build/debug}
doc=docs/targets.md
descriptions=scripts/targets.txt

if [[ ! -f $tree/CMakeCache.txt ]]; then
  echo "targets.sh: $tree is not a configured tree (cmake --preset debug)" >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The whole graph only, not a file per target.
printf 'set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\nset(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n' \
  >"$tree/CMakeGraphVizOptions.cmake"
cmake --graphviz="$work/targets.dot" "$tree" >/dev/null

# The nodes ("nodeN" [ label = "name", shape = kind ]) and edges ("nodeA" ->
# "nodeB" [ style = solid|dashed|dotted ]) of the graph, the legend's aside.
awk -v descriptions="$descriptions" '
  function short(name) {
    sub(/.*::/, "", name); sub(/.*\//, "", name); sub(/^lib/, "", name); sub(/\.so.*$/, "", name)
    return tolower(name)
  }
  BEGIN {
    kinds["egg"] = " (exe)"; kinds["doubleoctagon"] = " (S)"; kinds["tripleoctagon"] = " (module)"
    kinds["pentagon"] = " (I)"; kinds["hexagon"] = " (objects)"; kinds["octagon"] = ""
    while ((getline line < descriptions) > 0) {
      if (line ~ /^#/ || line ~ /^[ \t]*$/) continue
      name = line; sub(/[ \t].*/, "", name)
      text = line; sub(/^[^ \t]+[ \t]+/, "", text)
      described[name] = text
    }
  }
  /^    "node[0-9]+" \[ label = / {
    id = $1; gsub(/"/, "", id)
    match($0, /label = "[^"]*"/); name = substr($0, RSTART + 9, RLENGTH - 10)
    match($0, /shape = [a-z]+/); shape = substr($0, RSTART + 8, RLENGTH - 8)
    external = name ~ /::|\// || shape == "septagon"
    test = shape == "egg" && name ~ /(Test|Test64|Bench|Fuzz)$/ || name == "tavra_test_headers"
    label[id] = external ? short(name) : name
    if (!external && !test) { listed[id] = 1; kind[id] = kinds[shape] }
    next
  }
  /^    "node[0-9]+" -> "node[0-9]+"/ {
    from = $1; to = $3; gsub(/"/, "", from); gsub(/"/, "", to)
    dep = label[to] ($0 ~ /style = dotted/ ? " (private)" : "")
    links[from] = links[from] ? links[from] SUBSEP dep : dep
  }
  END {
    for (id in listed) {
      n = split(links[id], deps, SUBSEP)
      # Sorted, by insertion: the lists are short.
      for (i = 2; i <= n; ++i)
        for (j = i; j > 1 && deps[j - 1] > deps[j]; --j) { t = deps[j]; deps[j] = deps[j - 1]; deps[j - 1] = t }
      text = label[id] kind[id]
      for (i = 1; i <= n; ++i) text = text (i == 1 ? " → " : ", ") deps[i]
      if (label[id] in described) text = text "\037    " described[label[id]]
      print label[id] "\t" text
      seen[label[id]] = 1
    }
    for (name in described)
      if (!(name in seen)) printf "targets.sh: %s in %s is no target of the tree\n", name, descriptions > "/dev/stderr"
  }
' "$work/targets.dot" | LC_ALL=C sort -f -t $'\t' -k1,1 | cut -f2- | tr '\037' '\n' >"$work/list"

# The document: its heading and legend, then the list.
{
  cat <<'LEGEND'
# Targets

<!-- Made by scripts/targets.sh from the debug tree and scripts/targets.txt; edit those and run it. -->

Every target of the debug tree but the test programs, sorted by name, with
what it links or needs built before it (`→`; `(private)`: not passed on to
what links it; an external library by its short name) and, below, what it
is. `(S)` shared library, `(module)` a module loaded at run time, `(I)`
interface (headers only), `(objects)` object library, `(exe)` program; the
rest are static. `scripts/test.sh` checks this file against its debug tree
(`scripts/targets.sh --check`); `scripts/targets.sh` makes it again, with
the descriptions of `scripts/targets.txt`. How the layers may depend on
each other: `docs/architecture.md`, The layering rule.

LEGEND
  echo '```'
  cat "$work/list"
  echo '```'
} >"$work/doc"

if ((check)); then
  if ! diff -u "$doc" "$work/doc" >"$work/diff"; then
    cat "$work/diff" >&2
    echo "The target list in $doc differs from the tree's targets. Make it again with: scripts/targets.sh $tree" >&2
    exit 1
  fi
  echo "The target list in $doc matches $tree."
else
  cp "$work/doc" "$doc"
fi
