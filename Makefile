# Front door. Every target installs what is missing first (as root), then builds.
.PHONY: test deps clean

test:
	scripts/test.sh

deps:
	scripts/deps.sh

clean:
	rm -rf build
