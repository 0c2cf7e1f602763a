"""Writes the metadata that `cmake --install` (and so the Debian package
python3-recconvert) puts beside the package, the recconvert-VERSION.dist-info
folder that importlib.metadata and pip read:

    write_dist_info.py PYPROJECT VERSION FOLDER

Name, summary, licence, Python versions and requirements come from the [project] table
of pyproject.toml, the one pip's build reads too; the version from CMake's
project(), the one the build gives recconvert.__version__.

The folder holds METADATA, top_level.txt and INSTALLER (naming cmake) but no
RECORD: without the list of files pip cannot uninstall or replace the package,
whose files belong to cmake --install or to dpkg, and says so.
"""
import pathlib
import sys
import tomllib


def requirement_for_extra(requirement, extra):
    """The requirement, needed only when the extra is asked for."""
    name, _, marker = requirement.partition(";")
    condition = f'extra == "{extra}"'
    if marker.strip():
        condition = f"({marker.strip()}) and {condition}"
    return f"{name.strip()}; {condition}"


def metadata(project, version):
    """Core metadata 2.1 (the version wheels of setuptools carry) of the [project] table."""
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {version}"]
    if "description" in project:
        lines.append(f"Summary: {project['description']}")
    if "text" in project.get("license", {}):
        lines.append(f"License: {project['license']['text']}")
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    lines += [f"Requires-Dist: {requirement}" for requirement in project.get("dependencies", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f"Requires-Dist: {requirement_for_extra(requirement, extra)}"
                  for requirement in requirements]
    return "\n".join(lines) + "\n"


def main(pyproject, version, folder):
    with open(pyproject, "rb") as file:
        project = tomllib.load(file)["project"]
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "METADATA").write_text(metadata(project, version), encoding="utf-8")
    (folder / "top_level.txt").write_text("recconvert\n", encoding="utf-8")
    (folder / "INSTALLER").write_text("cmake\n", encoding="utf-8")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
