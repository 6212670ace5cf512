# One entry for the whole project. `make run` is the main job (build, start a
# partner, run the examples against it, stop it); `make test` runs every test.
# Both install missing Debian packages first.

BUILD    ?= build
NATIVE   := $(BUILD)/native
PHPBUILD := $(BUILD)/php
PHPIZE   ?= phpize
PHP_CONFIG ?= php-config
PHP      ?= php
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)

MODULE   := $(PHPBUILD)/modules/tolvex.so
PARTNER  := $(NATIVE)/partner/rfc-partner
# What the module is compiled from: the sources that config.m4 names, their headers.
MODULE_FILES   := $(shell bash scripts/module-files.sh)
MODULE_HEADERS := $(filter %.h %.map,$(MODULE_FILES))

.PHONY: all deps native module run test test-native test-php bench arginfo reference partner-flags login-keys failure-kinds ide-stub layout clean

all: native module

deps:
	@bash scripts/install-deps.sh

native: deps
	@mkdir -p $(BUILD)
	@cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVEX_TESTS=ON -DTOLVEX_WERROR=ON > $(BUILD)/cmake.log 2>&1 || { cat $(BUILD)/cmake.log; exit 1; }
	@cmake --build $(NATIVE) -j $(JOBS) > $(BUILD)/native.log 2>&1 || { cat $(BUILD)/native.log; exit 1; }
	@echo "built $(NATIVE) (rfclib, rfc-partner, C++ tests)"

# phpize works in the directory it is given, so the module is built from a copy
# of its sources under $(BUILD); rsync keeps times, so rebuilds stay incremental.
module: deps
	@mkdir -p $(PHPBUILD)
	@[ -n "$(MODULE_FILES)" ] || { echo "scripts/module-files.sh named no files"; exit 1; }
	@rsync -a --relative $(MODULE_FILES) $(PHPBUILD)/
	@# The sources are named in config.m4 and the release in VERSION: either changed reconfigures.
	@cd $(PHPBUILD) && if [ ! -f Makefile ] || [ config.m4 -nt Makefile ] || [ VERSION -nt Makefile ]; then \
	  $(PHPIZE) > phpize.log 2>&1 && ./configure --with-php-config=$$(command -v $(PHP_CONFIG)) \
	  --enable-tolvex-werror > configure.log 2>&1 || { cat phpize.log configure.log; exit 1; }; fi
	@# PHP's build does not follow headers: a changed header rebuilds every object.
	@if [ -f $(MODULE) ] && [ -n "$$(find $(addprefix $(PHPBUILD)/,$(MODULE_HEADERS)) -newer $(MODULE) 2>/dev/null)" ]; then \
	  find $(PHPBUILD) \( -name '*.lo' -o -name '*.o' \) -delete; fi
	@$(MAKE) -s -C $(PHPBUILD) -j $(JOBS) > $(BUILD)/module.log 2>&1 || { cat $(BUILD)/module.log; exit 1; }
	@echo "built $(MODULE)"

run: native module
	@bash scripts/run-examples.sh $(PARTNER) $(MODULE)

test: native module
	@bash scripts/run-tests.sh $(NATIVE) $(MODULE)

# Benchmarks run pinned to six cores (BENCH_CPUS= runs them unpinned).
BENCH_CPUS ?= 0-5
bench: native module
	@$(if $(BENCH_CPUS),taskset -c $(BENCH_CPUS)) bash bench/run.sh $(NATIVE) $(MODULE)

arginfo:
	@bash scripts/gen-arginfo.sh

# docs/reference.md's generated part and the IDE stub, from the stub's docblocks.
reference: deps
	@php scripts/gen-reference.php
	@php scripts/gen-ide-stub.php

# stubs/tolvex.php, for IDEs and static analysers, from the stub.
ide-stub: deps
	@php scripts/gen-ide-stub.php

# docs/reference.md's table of login keys, from rfclib's table.
login-keys: native
	@bash scripts/gen-login-keys.sh $(NATIVE)

# docs/reference.md's table of exceptions and keys, from the failure table.
failure-kinds: native
	@bash scripts/gen-failure-kinds.sh $(NATIVE)

# docs/partner.md's flags table, from the partner's own table of flags.
partner-flags: native
	@bash scripts/partner-flags.sh $(PARTNER)

# README.md's Layout table, from layers.txt (the layers' arrows).
layout:
	@bash scripts/gen-layout.sh

clean:
	rm -rf $(BUILD)
