# The README's commands. Every target installs what is missing first.
BUILD   ?= build
JOBS    ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: run serve test test-sanitize bench package deps build configure clean

run: build
	./$(BUILD)/bin/tamsu

# The service alone on an embedded database in ./data (a LAN server).
serve: build
	mkdir -p data
	TAMSU_DB_MODE=sqlite TAMSU_SQLITE_PATH=$(CURDIR)/data/tamsu.db \
	TAMSU_UPLOAD_DIR=$(CURDIR)/data/uploads TAMSU_BACKUP_DIR=$(CURDIR)/data/backups \
	./$(BUILD)/bin/tamsu-server --port 8088

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite once more under the address and undefined-behaviour sanitizers.
test-sanitize: deps
	$(MAKE) BUILD=build-asan CMAKE_EXTRA=-DTAMSU_SANITIZE=ON test

bench: build
	./bench/run.sh $(BUILD)

# The Debian package (tamsu_<version>_amd64.deb) in $(BUILD)/packages; on
# Windows the same CMake makes the NSIS installer (docs/windows.md).
package: build
	cd $(BUILD) && cpack

deps:
	./scripts/install-deps.sh

configure: deps
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_EXTRA)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

clean:
	rm -rf $(BUILD) build-asan
