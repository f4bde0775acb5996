#!/bin/sh
# Sourced by the benchmark scripts: Save and Read of the largest file by the tree before its
# file layer was made safe, side by side with today's.
# shellcheck shell=sh
# Needs root set to the top of the repository.

# The last commit whose Save was a plain new file, flush and rename on both systems, and
# whose Read was open, read and close.
earlier_commit=d796bac4f10d6507f5dc745dcf063436cf983b78

# Builds that commit's save_read into the folder given, for linux or windows (with the Qt
# prefix as third argument), from a copy of the commit outside the clone; prints the
# program's path. Fails, saying so, where the clone lacks the commit (a shallow one).
build_earlier_save_read() {
    into=$1
    platform=$2
    if ! git -C "$root" cat-file -e "$earlier_commit^{commit}" 2>/dev/null; then
        echo "the earlier tree ($earlier_commit) is not in this clone: today's figures only" >&2
        return 1
    fi
    mkdir -p "$into/src"
    git -C "$root" archive "$earlier_commit" | tar -x -C "$into/src"
    if [ "$platform" = windows ]; then
        cmake -S "$into/src" -B "$into/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DBUILD_TESTING=OFF -DCMAKE_TOOLCHAIN_FILE="$into/src/cmake/mingw-w64.cmake" \
            -DCMAKE_PREFIX_PATH="$3" > "$into/build.log" 2>&1
    else
        cmake -S "$into/src" -B "$into/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
            > "$into/build.log" 2>&1
    fi
    if ! cmake --build "$into/build" -j "$(nproc)" --target save_read >> "$into/build.log" 2>&1
    then
        cat "$into/build.log" >&2
        return 1
    fi
    if [ "$platform" = windows ]; then
        echo "$into/build/bench/save_read.exe"
    else
        echo "$into/build/bench/save_read"
    fi
}

# Runs the earlier and today's save_read in turn for the rounds given, through the launcher
# given (empty on Linux, Wine's loader for Windows), and prints each round and then the
# medians and the median of the rounds' ratios, for Save and for Read.
compare_save_read() {
    rounds=$1
    earlier=$2
    now=$3
    launcher=${4:-}
    figures=$(mktemp)
    round=1
    while [ "$round" -le "$rounds" ]; do
        for which in earlier now; do
            program=$earlier
            [ "$which" = now ] && program=$now
            # shellcheck disable=SC2086 # no launcher, or one word
            $launcher "$program" | tr -d '\r' |
                awk -v which="$which" -v round="$round" \
                    '$1 == "save" || $1 == "read" {print round, which, $1, $2}' >> "$figures"
        done
        round=$((round + 1))
    done
    awk '
        { t[$1, $2, $3] = $4; rounds[$1] = 1 }
        function median(list, n,    i, j, x) {
            for (i = 2; i <= n; i++) {
                x = list[i]
                for (j = i - 1; j >= 1 && list[j] > x; j--) list[j + 1] = list[j]
                list[j + 1] = x
            }
            return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
        }
        END {
            n = 0
            for (r in rounds) order[++n] = r + 0
            printf "file layer, earlier tree against today, %d rounds taken in turn (us, median of 201 runs each):\n", n
            printf "  %-5s %10s %10s %8s\n", "", "earlier", "now", "ratio"
            for (k = 1; k <= 2; k++) {
                op = k == 1 ? "save" : "read"
                for (i = 1; i <= n; i++) {
                    e[i] = t[order[i], "earlier", op]; w[i] = t[order[i], "now", op]
                    q[i] = w[i] / e[i]
                }
                me = median(e, n); mw = median(w, n); mq = median(q, n)
                printf "  %-5s %10.1f %10.1f %7.2fx (median of the rounds: %.2fx)\n", op, me, mw, mw / me, mq
            }
        }' "$figures"
    rm -f "$figures"
}
