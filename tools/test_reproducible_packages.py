"""The packages build reproducibly: a second build of this machine's
architecture from the same checkout, at another path, at a later time, in
another time zone, locale and umask and with another number of jobs, gives
the same files, byte for byte, as the build in build-packages/."""

import filecmp
import glob
import os
import subprocess

import delivery

FIRST = os.path.join(delivery.PACKAGES, delivery.NATIVE)
# What the build delivers. The .buildinfo and .changes record the build's
# own date and environment, so they differ by design.
DELIVERED = ("*.deb", "*.dsc", "*.tar.xz")


def delivered(folder):
    return sorted(os.path.basename(path) for pattern in DELIVERED
                  for path in glob.glob(os.path.join(folder, pattern)))


WHY_SKIPPED = None if delivered(FIRST) else (
    "skipped: no %s packages to compare with in %s; tools/packages.sh builds them" %
    (delivery.NATIVE, delivery.PACKAGES))


def differences_inside(first, second, scratch):
    """The members of two .deb files that differ: their files and control
    files, or the archive itself when every member is the same."""
    trees = []
    for n, deb in enumerate((first, second)):
        tree = os.path.join(scratch, str(n))
        subprocess.run(["dpkg-deb", "-R", deb, tree], check=True)
        trees.append(tree)
    found = subprocess.run(["diff", "-rq", "--no-dereference", *trees], capture_output=True,
                           text=True).stdout.replace(trees[0], "").replace(trees[1], "")
    return found.strip() or "the archive's own headers or member order"


def test_second_build_gives_the_same_files(tmp_path):
    again = tmp_path / "elsewhere"
    env = dict(os.environ, TZ="Pacific/Kiritimati", LC_ALL="C", CMAKE_BUILD_PARALLEL_LEVEL="3")
    built = subprocess.run(["bash", "-c", 'umask 0002 && exec "$@"', "build",
                            os.path.join(delivery.TOOLS, "packages.sh"), "--out", str(again),
                            "--no-lintian", delivery.NATIVE], cwd=delivery.CHECKOUT, env=env, capture_output=True,
                           text=True, timeout=1200)
    assert built.returncode == 0, built.stderr[-3000:]
    second = again / delivery.NATIVE
    assert delivered(second) == delivered(FIRST)
    differing = []
    for name in delivered(FIRST):
        a, b = os.path.join(FIRST, name), os.path.join(second, name)
        if not filecmp.cmp(a, b, shallow=False):
            inside = differences_inside(a, b, tmp_path / name) if name.endswith(".deb") else ""
            differing.append(name + (": " + inside if inside else ""))
    assert differing == [], "the second build differs in:\n" + "\n".join(differing)
