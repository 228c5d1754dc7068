#!/usr/bin/env python3
"""Checks a program folder against its LAYERS file: every source file and
header belongs to a layer, includes nothing from a higher layer, and no two
folders or root files include each other in a circle. Tests, fuzz targets and
test helpers are left out. Prints each offence; exit 1 when there is one."""
import os
import re
import sys

top = sys.argv[1] if len(sys.argv) > 1 else "navigator"
# Quoted and angle-bracket includes alike: the program's folder is on the
# include path, so <web/page-zoom.h> reaches the project's own header too.
include_re = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.M)


def is_test(name):
    return (name.endswith(("_test.cpp", "_fuzz.cpp")) or name.startswith(("test-", "test_"))
            or "-test-" in name)


def node_of(path):
    """A sub-folder is one node ("web/"); a root file is its own ("options")."""
    parts = os.path.relpath(path, top).split(os.sep)
    return parts[0] + "/" if len(parts) > 1 else os.path.splitext(parts[0])[0]


layer_of = {}
layer_names = []
with open(os.path.join(top, "LAYERS"), encoding="utf-8") as layers:
    for line in layers:
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        name, _, members = line.partition(":")
        layer_names.append(name.strip())
        for member in members.split():
            layer_of[member] = len(layer_names) - 1

problems = []
edges = {}
for folder, _, names in sorted(os.walk(top)):
    for name in sorted(names):
        if not name.endswith((".cpp", ".h")) or is_test(name):
            continue
        path = os.path.join(folder, name)
        rel = os.path.relpath(path, top)
        node = node_of(path)
        if node not in layer_of:
            problems.append("%s: %s is in no layer of %s/LAYERS" % (rel, node, top))
            continue
        with open(path, encoding="utf-8", errors="replace") as source:
            includes = include_re.findall(source.read())
        for quoted, angled in includes:
            included = quoted or angled
            # A quoted include is looked for beside the file first; an
            # angle-bracket one only on the include path.
            places = [os.path.join(top, included)]
            if quoted:
                places.insert(0, os.path.join(folder, included))
            target = next((c for c in places if os.path.isfile(c)), None)
            if not target or is_test(os.path.basename(target)):
                continue
            other = node_of(target)
            if other == node or other not in layer_of:
                continue
            edges.setdefault(node, {}).setdefault(other, "%s -> %s" % (rel, included))
            if layer_of[other] > layer_of[node]:
                problems.append("%s (%s) includes %s (%s): a higher layer" % (
                    rel, layer_names[layer_of[node]], included, layer_names[layer_of[other]]))


# Circles between nodes, by depth-first search with the usual three colours.
state = {}


def visit(node, trail):
    state[node] = "open"
    for other in sorted(edges.get(node, {})):
        if state.get(other) == "open":
            circle = trail[trail.index(other):] + [other]
            problems.append("circle: " + " -> ".join(circle) + " (" + "; ".join(
                edges[a][b] for a, b in zip(circle, circle[1:])) + ")")
        elif other not in state:
            visit(other, trail + [other])
    state[node] = "done"


for node in sorted(edges):
    if node not in state:
        visit(node, [node])

for problem in problems:
    print(problem)
if problems:
    sys.exit(1)
print("%s: every include runs down the layers of %s/LAYERS" % (top, top))
