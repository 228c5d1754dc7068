# Everything runs inside the Debian unstable build root (tools/), made on
# first use and kept outside the checkout.
IN_ROOT := tools/in-root.sh

.PHONY: check demo bench fuzz format packages root build clean

root:
	tools/make-root.sh

build: root
	$(IN_ROOT) tools/build.sh build

check: root
	$(IN_ROOT) tools/check.sh

demo: root
	$(IN_ROOT) tools/build.sh build
	$(IN_ROOT) tools/demo.sh

bench: root
	$(IN_ROOT) tools/build.sh build
	$(IN_ROOT) tools/bench.sh

# make fuzz SECONDS=600: every fuzz target for that long.
SECONDS ?= 600
fuzz: root
	$(IN_ROOT) tools/fuzz.sh $(SECONDS)

format: root
	$(IN_ROOT) tools/format.sh

# The Debian packages for this machine and armhf, checked with lintian, in
# build-packages/.
packages: root
	$(IN_ROOT) tools/packages.sh

clean:
	rm -rf build build-asan build-mipsel build-armhf build-fuzz build-packages build-image-mipsel
