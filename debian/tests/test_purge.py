"""Purging the four packages leaves none of their files behind."""

import subprocess

PACKAGES = ["zyn-navigator", "zyn-blindscan", "gstreamer1.0-zyndtsac3", "zelmar-quartz2-tools"]


def run(argv, check=True):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=600,
                            env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin",
                                 "DEBIAN_FRONTEND": "noninteractive"})
    assert result.returncode == 0 or not check, (argv, result.stderr[-3000:])
    return result.stdout


def test_purge_leaves_none_of_their_files():
    listed = [path for path in run(["dpkg", "-L", *PACKAGES]).split() if path != "/."]
    run(["apt-get", "purge", "-y", "-q", *PACKAGES])
    # What is still there: a file of theirs, or a folder no other package has.
    script = ('for p in "$@"; do [ -e "$p" ] || continue; '
              '[ -d "$p" ] && dpkg -S "$p" >/dev/null 2>&1 && continue; echo "$p"; done')
    assert run(["sh", "-c", script, "left", *listed]).split() == []
    status = run(["dpkg-query", "-W", "-f", "${db:Status-Status}\\n", *PACKAGES], check=False)
    assert set(status.split()) <= {"not-installed"}
