"""The packages' changelog, kept in the tree, names the project's version."""

import os
import subprocess

import delivery


def test_changelog_names_the_version_of_the_project():
    version = subprocess.run(["dpkg-parsechangelog", "-l",
                              os.path.join(delivery.CHECKOUT, "debian", "changelog"), "-S",
                              "Version"], capture_output=True, text=True, check=True).stdout.strip()
    assert version == delivery.VERSION
