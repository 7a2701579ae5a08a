# make       installs missing Debian packages, configures, builds, and fills dist/ (the
#            modules, artwork, panelhost, previews and the package)
# make test  builds and runs every test
# make bench measures the modules' costs against their floors
BUILD ?= build
export BUILD

.PHONY: all deps configure test bench clean

# The build's Wine prefix, which the previews and tests need, is made while the build runs.
# dist/ gets what the build installs (relative to its prefix, /), only the files that
# differ from its copies, quietly; then loses the previews no longer drawn.
all: configure
	@tools/with-wine --prefix-alongside ninja -C $(BUILD) deliverables
	@meson install -C $(BUILD) --no-rebuild --only-changed --quiet --destdir "$(CURDIR)/dist"
	@for f in dist/previews/*.png; do [ ! -e "$$f" ] || [ -e "$(BUILD)/package/previews/$${f##*/}" ] || rm -f "$$f"; done

# make previews-docs  copies the previews to docs/previews, the copies the README shows
.PHONY: previews-docs
previews-docs: all
	mkdir -p docs/previews
	rm -f docs/previews/*.png
	cp dist/previews/*.png docs/previews/

deps:
	@tools/install-deps

configure: deps
	@[ -f $(BUILD)/build.ninja ] || meson setup $(BUILD) --cross-file cross/i686-w64-mingw32.txt

# Every test, as many at a time as the machine has cores; the slow suite (the fuzz rounds,
# the deterministic build) starts first so that the rest runs beside it.
test: all
	tools/with-wine meson test -C $(BUILD) --print-errorlogs --num-processes $$(nproc)

bench: all
	tools/with-wine meson test -C $(BUILD) --benchmark --verbose

# Everything make made: the build folder (its Wine prefix included) and dist/.
clean:
	rm -rf $(BUILD) dist

# make fuzz  fuzzes each libFuzzer target for FUZZ_SECONDS (default 300), keeping the
#            corpus in $(BUILD)/fuzz/corpus; make test runs a short round that is the same every time
.PHONY: fuzz
fuzz: configure
	meson compile -C $(BUILD) $$(while read -r target length; do printf '%s_fuzz ' "$$target"; done < $(BUILD)/fuzz/targets.txt)
	fuzz/run-fuzz.sh long $(BUILD)/fuzz
