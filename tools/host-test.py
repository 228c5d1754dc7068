#!/usr/bin/env python3
"""Runs host test cases by hand, in the environment that ctest gives the file
they belong to (where the build is, the stand-ins' helpers, the emulator and
the choice of cases in build-mipsel/ and build-armhf/, the sanitizer options
in build-asan/):

    tools/host-test.py [--tree build] FILE.py[::CASE] [pytest options]

The tree must be built and configured (tools/build.sh TREE)."""
import argparse
import json
import os
import subprocess
import sys

checkout = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def registered_test(tree, source):
    """The ctest entry that runs `source` with pytest."""
    listing = subprocess.run(["ctest", "--test-dir", tree, "--show-only=json-v1"],
                             capture_output=True, text=True)
    if listing.returncode != 0:
        sys.exit("host-test: %s is not configured (tools/build.sh %s)" %
                 (tree, os.path.basename(tree)))
    for test in json.loads(listing.stdout)["tests"]:
        command = test.get("command") or []
        if command and os.path.realpath(command[-1]) == source:
            return test
    sys.exit("host-test: no test of %s in %s (is it built there?)" % (source, tree))


def environment_of(properties):
    env = dict(os.environ)
    for setting in properties.get("ENVIRONMENT", []):
        name, _, value = setting.partition("=")
        env[name] = value
    # The one operation the tests use (the sanitizer options in build-asan/).
    for change in properties.get("ENVIRONMENT_MODIFICATION", []):
        name, _, rest = change.partition("=")
        operation, _, value = rest.partition(":")
        if operation != "string_append":
            sys.exit("host-test: cannot apply %r" % change)
        env[name] = env.get(name, "") + value
    return env


def main():
    parser = argparse.ArgumentParser(usage=__doc__.split("\n\n")[1].strip(), allow_abbrev=False)
    parser.add_argument("--tree", default="build")
    parser.add_argument("case")
    args, pytest_args = parser.parse_known_args()
    tree = os.path.join(checkout, args.tree)
    path, _, case = args.case.partition("::")
    source = os.path.realpath(path)
    test = registered_test(tree, source)
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    command = test["command"][:-1] + [source + ("::" + case if case else "")] + pytest_args
    os.chdir(properties.get("WORKING_DIRECTORY", tree))
    os.execvpe(command[0], command, environment_of(properties))


main()
