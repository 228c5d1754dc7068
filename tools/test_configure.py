"""Configuring the project as an image build does: the programs alone
without the test tools, a clear stop when a library is missing, pkg-config
through a sysroot, and an installation that writes only under its prefix
and DESTDIR and leaves no search path of the build machine behind."""

import os
import re
import subprocess

import pytest

SOURCE = os.environ.get("ZYN_SOURCE", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WITHOUT_TEST_TOOLS = ["-DBUILD_TESTING=OFF", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                      "-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON"]
ONLY_PLUGIN = ["-DZYN_NAVIGATOR=OFF", "-DZYN_BLINDSCAN=OFF", "-DZYN_QUARTZ2_TOOLS=OFF"]


def configure(tree, *flags, env=None):
    full_env = {k: v for k, v in os.environ.items() if not k.startswith("PKG_CONFIG")}
    full_env.update(env or {})
    return subprocess.run(["cmake", "-S", SOURCE, "-B", str(tree), "-G", "Ninja", *flags],
                          capture_output=True, text=True, env=full_env)


def cache_value(tree, name):
    with open(os.path.join(tree, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].rstrip("\n")
    return None


def targets(tree):
    listing = subprocess.run(["ninja", "-C", str(tree), "-t", "targets", "all"],
                             capture_output=True, text=True, check=True).stdout
    return {line.split(":")[0].rsplit("/", 1)[-1] for line in listing.splitlines()}


def test_programs_alone_need_no_test_tools(tmp_path):
    result = configure(tmp_path, *WITHOUT_TEST_TOOLS)
    assert result.returncode == 0, result.stderr
    built = targets(tmp_path)
    for deliverable in ["zyn-navigator", "zyn-blindscan", "libgstzyndtsac3.so",
                        "zelmar_quartz2_c", "zelmar_quartz2_t", "zyn-navigator.1"]:
        assert deliverable in built
    for test_only in ["zyn-navigator-local-site", "zyndtsac3-launch", "libzyndtsac3-testing.a",
                      "libzyn-sim-dvb.so", "libzyn-sim-qz2.so", "nav-copy", "gtest"]:
        assert test_only not in built
    assert not os.path.exists(tmp_path / "CTestTestfile.cmake")


# Each missing library stops the configuration with its pkg-config module and
# the switch that leaves its program out; without both programs that use
# pkg-config nothing more is needed.
@pytest.mark.parametrize("switched_off, module, switch", [
    ([], "gstreamer-1.0", "ZYN_DTSAC3"),
    (["ZYN_DTSAC3"], "wpe-webkit-2.0", "ZYN_NAVIGATOR"),
    (["ZYN_DTSAC3", "ZYN_NAVIGATOR"], None, None),
])
def test_missing_library_names_module_and_switch(tmp_path, switched_off, module, switch):
    empty = tmp_path / "no-pc-files"
    empty.mkdir()
    flags = WITHOUT_TEST_TOOLS + ["-D%s=OFF" % name for name in switched_off]
    result = configure(tmp_path / "tree", *flags, env={"PKG_CONFIG_LIBDIR": str(empty)})
    if module is None:
        assert result.returncode == 0, result.stderr
        return
    assert result.returncode != 0
    message = " ".join(result.stderr.split())
    assert module in message
    assert "-D%s=OFF" % switch in message


def write_pc(folder, name, version, extra=""):
    folder.mkdir(parents=True, exist_ok=True)
    (folder.parent.parent / "include" / name).mkdir(parents=True, exist_ok=True)
    (folder / (name + ".pc")).write_text(
        "prefix=/usr\nlibdir=${prefix}/lib/sysroot-triplet\nincludedir=${prefix}/include/%s\n%s"
        "Name: %s\nDescription: %s\nVersion: %s\nLibs: -L${libdir} -l%s\nCflags: -I${includedir}\n"
        % (name, extra, name, name, version, name))


@pytest.fixture
def sysroot(tmp_path):
    """A sysroot holding only the plugin's pkg-config files, and a toolchain
    file for it with this machine's compilers."""
    root = tmp_path / "sysroot"
    pc = root / "usr" / "lib" / "pkgconfig"
    write_pc(pc, "gstreamer-1.0", "1.28.0", "pluginsdir=${libdir}/gstreamer-1.0\n")
    write_pc(pc, "libavutil", "60.8.100")
    toolchain = tmp_path / "toolchain.cmake"
    toolchain.write_text(
        "set(CMAKE_SYSTEM_NAME Linux)\nset(CMAKE_SYSROOT %s)\n"
        "set(CMAKE_C_COMPILER_WORKS ON)\nset(CMAKE_CXX_COMPILER_WORKS ON)\n" % root)
    return root, pc, toolchain


def test_cross_build_reads_pkg_config_through_sysroot(tmp_path, sysroot):
    root, pc, toolchain = sysroot
    tree = tmp_path / "tree"
    flags = ["--toolchain", str(toolchain), "-DCMAKE_INSTALL_PREFIX=/usr",
             *WITHOUT_TEST_TOOLS, *ONLY_PLUGIN]

    # An FFmpeg older than 7.1 lacks the query the element needs.
    write_pc(pc, "libavcodec", "61.3.100")
    result = configure(tree, *flags)
    assert result.returncode != 0
    assert "libavcodec>=61.13.100" in result.stderr and "-DZYN_DTSAC3=OFF" in result.stderr

    write_pc(pc, "libavcodec", "62.11.100")
    result = configure(tree, *flags)
    assert result.returncode == 0, result.stderr
    # The sysroot's own files, their paths under the sysroot, and the plugin
    # folder as the target sees it.
    assert "%s/usr/include/gstreamer-1.0" % root in cache_value(tree, "DTSAC3_DEPS_INCLUDE_DIRS")
    assert cache_value(tree, "ZYN_GST_PLUGIN_DIR") == "lib/sysroot-triplet/gstreamer-1.0"


def test_install_writes_only_under_prefix_and_destdir(tmp_path):
    tree = tmp_path / "tree"
    result = configure(tree, *WITHOUT_TEST_TOOLS, "-DZYN_NAVIGATOR=OFF", "-DZYN_BLINDSCAN=OFF")
    assert result.returncode == 0, result.stderr
    subprocess.run(["cmake", "--build", str(tree)], check=True, capture_output=True)

    def installed(*args, env=None):
        subprocess.run(["cmake", "--install", str(tree), *args], check=True, capture_output=True,
                       env=dict(os.environ, **(env or {})))

    stage = tmp_path / "stage"
    installed("--prefix", "/usr", env={"DESTDIR": str(stage)})
    files = sorted(str(p.relative_to(stage)) for p in stage.rglob("*") if p.is_file())
    plugin_dir = cache_value(tree, "ZYN_GST_PLUGIN_DIR")
    assert files == sorted([
        "usr/bin/zelmar_quartz2_c", "usr/bin/zelmar_quartz2_t",
        "usr/%s/libgstzyndtsac3.so" % plugin_dir,
        "usr/share/man/man1/zelmar_quartz2_c.1", "usr/share/man/man1/zelmar_quartz2_t.1",
        "usr/share/doc/zyn/README.md", "usr/share/doc/zyn/COPYING"])
    for name in files:
        if name.startswith("usr/bin/") or name.endswith(".so"):
            dynamic = subprocess.run(["readelf", "-d", str(stage / name)], capture_output=True,
                                     text=True, check=True).stdout
            assert not re.search(r"\((RPATH|RUNPATH)\)", dynamic), name

    # One component alone, under another prefix.
    other = tmp_path / "other"
    installed("--prefix", str(other), "--component", "zelmar-quartz2-tools")
    files = sorted(str(p.relative_to(other)) for p in other.rglob("*") if p.is_file())
    assert files == sorted([
        "bin/zelmar_quartz2_c", "bin/zelmar_quartz2_t", "share/man/man1/zelmar_quartz2_c.1",
        "share/man/man1/zelmar_quartz2_t.1", "share/doc/zyn/README.md", "share/doc/zyn/COPYING"])
