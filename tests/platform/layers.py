#!/usr/bin/env python3
"""Checks that every part of the platform layer uses only itself and the parts it links.

The include roots already stop a part from including a header of a part above it; this
catches the rest: a function declared low and defined high, which compiles and, since the
viewer links every part, even links. Each argument is PART=ARCHIVE=DEP,DEP,... with the part's
direct dependencies among the parts; nm reads the archives. Every part of the layer must be
given, and each archive must define something: a check of missing or empty archives would
pass with nothing checked.
"""
import subprocess
import sys

PARTS = {"base", "system", "qt", "gdi", "window", "afx", "controls", "desktop", "dialogs", "framework", "testing"}


def symbols(archive, flags):
    listing = subprocess.run(["nm", "--format=posix", *flags, archive], capture_output=True, text=True, check=True)
    names = set()
    for line in listing.stdout.splitlines():
        fields = line.split()
        # Archive member headers end in ':'; the rest read "name type [value size]".
        if len(fields) >= 2 and not fields[0].endswith(":"):
            names.add((fields[0], fields[1]))
    return names


def main(arguments):
    parts = {}
    for argument in arguments:
        part, archive, dependencies = argument.split("=")
        parts[part] = (archive, [d for d in dependencies.split(",") if d])

    def below(part):
        seen, stack = set(), list(parts[part][1])
        while stack:
            dependency = stack.pop()
            if dependency not in seen:
                seen.add(dependency)
                stack.extend(parts[dependency][1])
        return seen

    if set(parts) != PARTS:
        print(f"the parts given are not the layer's: missing {sorted(PARTS - set(parts))}, "
              f"unknown {sorted(set(parts) - PARTS)}")
        return 1
    owner = {}
    for part, (archive, _) in parts.items():
        try:
            defined = symbols(archive, ["--defined-only"])
        except (OSError, subprocess.CalledProcessError) as error:
            print(f"{part}: {archive} cannot be read: {error}")
            return 1
        strong = [name for name, kind in defined if kind in "TDBR"]
        if not strong:
            print(f"{part}: {archive} defines nothing")
            return 1
        # Weak and inline definitions may stand in many parts; only strong ones say where a
        # function lives.
        for name in strong:
            owner.setdefault(name, part)
    wrong = []
    for part, (archive, _) in parts.items():
        allowed = below(part) | {part}
        for name, _ in symbols(archive, ["--undefined-only"]):
            if name in owner and owner[name] not in allowed:
                wrong.append(f"{part} uses {name} of {owner[name]}")
    for line in sorted(wrong):
        print(line)
    print(f"{len(parts)} parts, {len(wrong)} uses of a part above")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
