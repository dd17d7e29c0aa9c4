# Front door. Every target installs what is missing first (as root), then builds.
.PHONY: test deps clean fuzz

test:
	scripts/test.sh

deps:
	scripts/deps.sh

clean:
	rm -rf build

# FUZZ_SECONDS=N sets the time per target (default 60).
fuzz:
	scripts/fuzz.sh
