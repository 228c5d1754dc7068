"""Configuring the project as an image build does: the programs alone
without the test tools, a clear stop when a library is missing, pkg-config
through a sysroot, and an installation of every program that writes only
under its prefix and DESTDIR, one component at a time if asked, and leaves no
search path of the build machine behind."""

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


# What each component installs under its prefix, besides the README and the
# licence; the plugin's folder is the tree's ZYN_GST_PLUGIN_DIR.
COMPONENTS = {
    "zyn-navigator": ["bin/zyn-navigator", "share/man/man1/zyn-navigator.1"],
    "zyn-blindscan": ["bin/zyn-blindscan", "share/man/man1/zyn-blindscan.1"],
    "gstreamer1.0-zyndtsac3": ["{plugin_dir}/libgstzyndtsac3.so"],
    "zelmar-quartz2-tools": ["bin/zelmar_quartz2_c", "bin/zelmar_quartz2_t",
                             "share/man/man1/zelmar_quartz2_c.1",
                             "share/man/man1/zelmar_quartz2_t.1"],
}
DOCUMENTS = ["share/doc/zyn/README.md", "share/doc/zyn/COPYING"]


@pytest.fixture(scope="module")
def image_tree(tmp_path_factory):
    """One tree configured as an image build does, with every program; the
    cases that install build it first."""
    tree = tmp_path_factory.mktemp("image") / "tree"
    result = configure(tree, *WITHOUT_TEST_TOOLS)
    assert result.returncode == 0, result.stderr
    return tree


@pytest.fixture(scope="module")
def built_image_tree(image_tree):
    result = subprocess.run(["cmake", "--build", str(image_tree)], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout[-4000:]
    return image_tree


def test_programs_alone_need_no_test_tools(image_tree):
    built = targets(image_tree)
    for files in COMPONENTS.values():
        for deliverable in files:
            assert os.path.basename(deliverable) in built
    for test_only in ["zyn-navigator-local-site", "zyndtsac3-launch", "libzyndtsac3-testing.a",
                      "libzyn-sim-dvb.so", "libzyn-sim-qz2.so", "nav-copy", "gtest"]:
        assert test_only not in built
    assert not os.path.exists(image_tree / "CTestTestfile.cmake")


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


def install(tree, *args, env=None):
    subprocess.run(["cmake", "--install", str(tree), *args], check=True, capture_output=True,
                   env=dict(os.environ, **(env or {})))


def files_under(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file())


def expected_files(tree, *components):
    plugin_dir = cache_value(tree, "ZYN_GST_PLUGIN_DIR")
    return sorted({name.format(plugin_dir=plugin_dir)
                   for component in components for name in COMPONENTS[component]} |
                  set(DOCUMENTS))


def test_install_writes_only_under_prefix_and_destdir(tmp_path, built_image_tree):
    stage = tmp_path / "stage"
    install(built_image_tree, "--prefix", "/usr", env={"DESTDIR": str(stage)})
    files = files_under(stage)
    assert files == ["usr/" + name for name in expected_files(built_image_tree, *COMPONENTS)]
    # No program or plugin keeps a search path of the build machine.
    for name in files:
        with open(stage / name, "rb") as f:
            if f.read(4) != b"\x7fELF":
                continue
        dynamic = subprocess.run(["readelf", "-d", str(stage / name)], capture_output=True,
                                 text=True, check=True).stdout
        assert (name, re.findall(r"\((?:RPATH|RUNPATH)\).*", dynamic)) == (name, [])


@pytest.mark.parametrize("component", COMPONENTS)
def test_component_installs_alone_under_another_prefix(tmp_path, built_image_tree, component):
    install(built_image_tree, "--prefix", str(tmp_path), "--component", component)
    assert files_under(tmp_path) == expected_files(built_image_tree, component)
