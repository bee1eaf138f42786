# SPDX-License-Identifier: GPL-3.0-or-later
"""scripts/run on a machine that has only what building and running need installs nothing more,
while scripts/test's bootstrap still installs the rest.

The machine is played by stand-ins on PATH: dpkg-query says installed for exactly the build tools
and the .deb's own dependencies (read from packaging/CMakeLists.txt), and apt-get and sudo record
what they were asked to do.

usage: test_bootstrap.py SOURCE_DIR
"""

import os
import re
import stat
import subprocess
import sys
import tempfile

# What a person who builds Tarvolo from source installs: the tool chain and Qt's development files.
BUILD_TOOLS = ["cmake", "ninja-build", "g++", "pkg-config", "qt6-base-dev", "qt6-svg-dev"]


def deb_dependencies(source):
    with open(os.path.join(source, "packaging", "CMakeLists.txt")) as f:
        depends = re.search(r'CPACK_DEBIAN_PACKAGE_DEPENDS\s+"([^"]*)"', f.read()).group(1)
    return [d.strip().split()[0] for d in depends.split(",")]


def stand_in(folder, name, script):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + script)
    os.chmod(path, os.stat(path).st_mode | stat.S_IEXEC)


def bootstrap(source, installed, arguments):
    """Runs scripts/bootstrap against a machine with these packages; yields the apt-get calls."""
    with tempfile.TemporaryDirectory() as machine:
        calls = os.path.join(machine, "apt-get.calls")
        known = os.path.join(machine, "installed")
        with open(known, "w") as f:
            f.write("".join(p + "\n" for p in installed))
        # dpkg-query -W -f='${db:Status-Status}' PACKAGE
        stand_in(machine, "dpkg-query",
                 f'eval "p=\\${{$#}}"; grep -qxF -- "$p" "{known}" && printf installed; exit 0\n')
        stand_in(machine, "apt-get", f'echo "$*" >>"{calls}"\n')
        stand_in(machine, "sudo", 'exec "$@"\n')
        stand_in(machine, "id", 'echo 1000\n')
        env = dict(os.environ, PATH=machine + ":" + os.environ["PATH"])
        subprocess.run([os.path.join(source, "scripts", "bootstrap")] + arguments, env=env, check=True,
                       capture_output=True, timeout=60)
        if not os.path.exists(calls):
            return []
        with open(calls) as f:
            return f.read().splitlines()


def main():
    source = sys.argv[1]
    with open(os.path.join(source, "scripts", "run")) as f:
        if not re.search(r"^scripts/bootstrap --run$", f.read(), re.MULTILINE):
            raise AssertionError("scripts/run does not bootstrap with --run")

    build_machine = BUILD_TOOLS + deb_dependencies(source)
    calls = bootstrap(source, build_machine, ["--run"])
    if calls:
        raise AssertionError(f"bootstrap --run on a build machine still runs apt-get: {calls}")

    installs = [c for c in bootstrap(source, build_machine, []) if c.startswith("install")]
    if len(installs) != 1:
        raise AssertionError(f"bootstrap without --run ran {installs}")
    asked = set(installs[0].split()) - {"install", "-y", "-q", "--no-install-recommends"}
    for needed in ("xvfb", "sway", "lintian", "clang", "fuse3"):
        if needed not in asked:
            raise AssertionError(f"the full bootstrap does not install {needed}: {sorted(asked)}")
    if asked & set(build_machine):
        raise AssertionError(f"the full bootstrap reinstalls {sorted(asked & set(build_machine))}")
    print("bootstrap: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
