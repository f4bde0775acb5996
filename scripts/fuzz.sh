#!/bin/sh
# Builds the fuzz targets of the configuration reader (clang, libFuzzer, ASan and UBSan), the
# decoder alone, Read through the main window and the file through its text and back, and runs
# each for the given number of seconds, 600 unless told; prints how many inputs a second each
# saw. The inputs found are
# kept in build-fuzz/corpus-*/, crashes in build-fuzz/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/packages.sh"
install_missing $BUILD_PACKAGES $FUZZ_PACKAGES

CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVANE_FUZZ=ON -DKORVANE_SANITIZE=ON -DBUILD_TESTING=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build "$root/build-fuzz" --target fuzz_decode_config fuzz_config_reader fuzz_text_form -j "$(nproc)"
cd "$root/build-fuzz"
seconds=${1:-600}
# Every path through the decoder is reached by small files; the largest ones are the unit
# tests' (tests/tst_configfile.cpp), and long inputs would only slow each run.
"$root/tests/fuzz/run.sh" tests/fuzz/fuzz_decode_config "$seconds" \
    -dict="$root/tests/fuzz/config.dict" -max_len=128 > decoder.rate
cat decoder.rate
"$root/tests/fuzz/run.sh" tests/fuzz/fuzz_config_reader "$seconds" > window.rate
cat window.rate
# Texts are longer than files: a line for each port.
"$root/tests/fuzz/run.sh" tests/fuzz/fuzz_text_form "$seconds" \
    -dict="$root/tests/fuzz/text.dict" -max_len=512
awk '{ rate[NR] = $(NF - 5) } END { printf "the decoder alone: %.0fx the inputs a second of Read through the window\n", rate[1] / rate[2] }' \
    decoder.rate window.rate
