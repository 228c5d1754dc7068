# Everything runs inside the Debian unstable build root (tools/), made on
# first use and kept outside the checkout.
IN_ROOT := tools/in-root.sh

.PHONY: check demo bench root build clean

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

clean:
	rm -rf build build-asan build-mipsel
