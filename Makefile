.PHONY: demo test format

# Builds the player and the demo game, and runs the demo (Linux).
demo:
	bash scripts/demo.sh

# Installs what is missing, builds every target and runs every test.
test:
	bash scripts/test.sh

# Formats the sources with clang-format 14.
format:
	bash scripts/format.sh
