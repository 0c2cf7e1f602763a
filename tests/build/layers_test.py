"""Each file includes only the layers its target links.

    layers_test.py TARGETS SOURCE_DIR

TARGETS is what tests/build/Layers.cmake wrote of the build: every target
with its type, folder, sources, the targets it links and those it passes on.
A folder's libraries are the libraries whose sources are in it, or, for a
library of headers alone (an INTERFACE library), the folder that defines it;
a project header (#include "folder/name.h", found in SOURCE_DIR) belongs to
the libraries of its folder, or of the nearest folder above it that has any.
A target may include a header of its own libraries' folders or of a library
it links, directly or through the links that library passes on (PUBLIC and
INTERFACE, not $<LINK_ONLY:...>); any other include is reported with
its file, its line and the layer it reaches, and the check fails. The files
checked are each target's sources and the headers in its libraries' folders.
Nothing here names a target or a file: all comes from CMake.
"""

import os
import re
import sys
from dataclasses import dataclass, field

LIBRARY_TYPES = {'STATIC_LIBRARY', 'SHARED_LIBRARY', 'MODULE_LIBRARY', 'OBJECT_LIBRARY',
                 'INTERFACE_LIBRARY'}
HEADER_SUFFIXES = ('.h', '.hpp', '.hh', '.hxx', '.inc')
SOURCE_SUFFIXES = ('.cpp', '.cc', '.cxx', '.c') + HEADER_SUFFIXES
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# A generator expression around one item: $<CONDITION:item>, $<$<...>:item>.
WRAPPED = re.compile(r'^\$<((?:\$<[^>]*>|[A-Za-z_]+)):(.*)>$')


@dataclass
class Target:
    name: str
    type: str
    folder: str
    sources: list = field(default_factory=list)
    links: list = field(default_factory=list)
    passes_on: list = field(default_factory=list)


def read_targets(path):
    targets, fields = {}, {}
    with open(path, encoding='utf-8') as description:
        for line in description.read().split('\n') + ['']:
            if not line:
                if fields:
                    items = {key: [item for item in value.split('\x1f') if item]
                             for key, value in fields.items()}
                    target = Target(fields['target'], fields['type'], fields['folder'],
                                    items.get('sources', []), items.get('links', []),
                                    items.get('passes_on', []))
                    targets[target.name] = target
                fields = {}
                continue
            key, _, value = line.partition('\t')
            fields[key] = value
    return targets


def linked_names(items, for_compiling):
    """The targets named by link items, unwrapped from generator expressions;
    with for_compiling, not those linked alone ($<LINK_ONLY:...>)."""
    names = []
    for item in items:
        if item.startswith('::@'):  # where target_link_libraries was called from
            continue
        while True:
            wrapped = WRAPPED.match(item)
            if not wrapped:
                break
            condition, item = wrapped.groups()
            if condition == 'INSTALL_INTERFACE' or (for_compiling and condition == 'LINK_ONLY'):
                item = ''
                break
        if item and not item.startswith('$<') and not item.startswith('-'):
            names.append(item)
    return names


def reachable(target, targets):
    """The targets whose headers target may include: itself, what it links,
    and what those pass on, transitively."""
    seen = {target.name}
    pending = linked_names(target.links, for_compiling=False)
    while pending:
        name = pending.pop()
        if name in seen or name not in targets:
            continue
        seen.add(name)
        pending.extend(linked_names(targets[name].passes_on, for_compiling=True))
    return seen


def source_paths(target, source_dir):
    """The target's sources in the source tree, as absolute paths."""
    paths = []
    for source in target.sources:
        if source.startswith('$<'):
            continue
        path = os.path.normpath(os.path.join(target.folder, source))
        if path.startswith(source_dir + os.sep) and path.endswith(SOURCE_SUFFIXES):
            paths.append(path)
    return paths


def folders_of_libraries(targets, source_dir):
    """Each folder of the source tree that holds a library, with its libraries."""
    libraries = {}
    for target in targets.values():
        if target.type not in LIBRARY_TYPES:
            continue
        sources = source_paths(target, source_dir)
        folders = {os.path.dirname(path) for path in sources}
        if not sources and target.type == 'INTERFACE_LIBRARY':
            folders = {os.path.normpath(target.folder)}
        for folder in folders:
            libraries.setdefault(folder, set()).add(target.name)
    return libraries


def layer_of(path, libraries, source_dir):
    """The libraries a file belongs to: those of its folder, or of the nearest
    folder above it that has any; none outside them."""
    folder = os.path.dirname(path)
    while folder.startswith(source_dir + os.sep):
        if folder in libraries:
            return folder, libraries[folder]
        folder = os.path.dirname(folder)
    return None, set()


def project_header(included, including, source_dir):
    for base in (source_dir, os.path.dirname(including)):
        path = os.path.normpath(os.path.join(base, included))
        if path.startswith(source_dir + os.sep) and os.path.isfile(path):
            return path
    return None


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    targets = read_targets(sys.argv[1])
    source_dir = os.path.normpath(os.path.abspath(sys.argv[2]))
    libraries = folders_of_libraries(targets, source_dir)

    # Each file with the targets it is compiled for: a target's sources, and
    # the headers of its libraries' folders (checked for each library there).
    checked = {}
    for target in targets.values():
        for path in source_paths(target, source_dir):
            checked.setdefault(path, set()).add(target.name)
    for folder, names in libraries.items():
        for entry in sorted(os.listdir(folder)):
            path = os.path.join(folder, entry)
            if entry.endswith(HEADER_SUFFIXES) and os.path.isfile(path):
                checked.setdefault(path, set()).update(names)

    reach = {name: reachable(target, targets) for name, target in targets.items()}
    compiled = {path for target in targets.values() for path in source_paths(target, source_dir)}
    failures = []
    for path in sorted(checked):
        shown = os.path.relpath(path, source_dir)
        with open(path, encoding='utf-8', errors='replace') as text:
            lines = text.read().split('\n')
        for number, line in enumerate(lines, start=1):
            include = INCLUDE.match(line)
            if not include or '/' not in include.group(1):
                continue
            header = project_header(include.group(1), path, source_dir)
            if header is None:
                continue
            folder, owners = layer_of(header, libraries, source_dir)
            if not owners:
                continue
            # A header shared by several libraries' folder may include what
            # any of them reaches; a source, what each of its targets does.
            if path not in compiled:
                allowed = any(owners & reach[name] for name in checked[path])
                wanting = [] if allowed else sorted(checked[path])
            else:
                wanting = sorted(name for name in checked[path] if not owners & reach[name])
            for name in wanting:
                # A layer above: one built on the target itself.
                above = any(name in reach[owner] for owner in owners if owner in reach)
                failures.append(
                    f'{shown}:{number}: #include "{include.group(1)}" reaches the layer '
                    f'{" or ".join(sorted(owners))} ({os.path.relpath(folder, source_dir)}/), '
                    f'{"a layer above " + name if above else "which " + name + " does not link"}')

    for failure in failures:
        print(failure)
    print(f'{len(checked)} files of {len(targets)} targets checked; '
          f'{len(failures)} includes of layers not linked')
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
