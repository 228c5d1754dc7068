# Shared by the root scripts: where the build root lives and which one fits
# the current package list.
tools_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root_base=${ZYN_ROOT_DIR:-/var/cache/zyn-build-root}
package_list="$tools_dir/root-packages.txt"
root_packages=$(grep -v '^\s*#' "$package_list" | grep -v '^\s*$' | sort -u)
root_hash=$(printf '%s\n' "$root_packages" | sha256sum | cut -c1-16)
root_dir="$root_base/root-$root_hash"
