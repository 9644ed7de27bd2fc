# Side-by-side measurement, sourced by the compare scripts: each side's command runs in turn, round after round,
# so that a busy machine weighs on every side alike; each figure is given as the min-max over the rounds, and
# a ratio as the min-max of the per-round ratios.
#
#   cpu_of CMD...      runs CMD (and its children) and prints its CPU seconds (user + system) and wall seconds
#   spread V...        "min-max" of the values, with the format in SPREAD_FORMAT (default %.3f)
#   ratios A B         per-round ratios a[i] / b[i] of two space-separated lists, as a spread
#   median_ratio A B   the median of those ratios
#   nth I LIST         the I-th (from 0) field of a space-separated list

cpu_of() {
    local out
    out=$(mktemp)
    if ! /usr/bin/time -f '%U %S %e' -o "$out" "$@" >/dev/null 2>"$out.err"; then
        cat "$out.err" >&2
        rm -f "$out" "$out.err"
        return 1
    fi
    awk '{ printf "%.4f %.4f\n", $1 + $2, $3 }' "$out"
    rm -f "$out" "$out.err"
}

spread() {
    printf '%s\n' "$@" | awk -v f="${SPREAD_FORMAT:-%.3f}" 'NR == 1 || $1 < lo { lo = $1 } NR == 1 || $1 > hi { hi = $1 }
        END { printf f "-" f "\n", lo, hi }'
}

ratios() {
    awk -v a="$1" -v b="$2" -v f="${SPREAD_FORMAT:-%.2f}" 'BEGIN {
        n = split(a, x, " "); split(b, y, " ")
        for (i = 1; i <= n; i++) { r = y[i] > 0 ? x[i] / y[i] : 0; if (i == 1 || r < lo) lo = r; if (i == 1 || r > hi) hi = r }
        printf f "-" f "\n", lo, hi }'
}

# The median of the per-round ratios a[i] / b[i].
median_ratio() {
    awk -v a="$1" -v b="$2" -v f="${SPREAD_FORMAT:-%.2f}" 'BEGIN {
        n = split(a, x, " "); split(b, y, " ")
        for (i = 1; i <= n; i++) r[i] = y[i] > 0 ? x[i] / y[i] : 0
        for (i = 2; i <= n; i++) for (j = i; j > 1 && r[j - 1] > r[j]; j--) { t = r[j]; r[j] = r[j - 1]; r[j - 1] = t }
        printf f "\n", n % 2 ? r[(n + 1) / 2] : (r[n / 2] + r[n / 2 + 1]) / 2 }'
}

nth() {
    awk -v i="$1" -v l="$2" 'BEGIN { split(l, x, " "); print x[i + 1] }'
}

# Drops a file's pages from the page cache (posix_fadvise DONTNEED on the whole file, through dd), after
# forcing it to the disk.
drop_cached() { dd of="$1" oflag=nocache conv=notrunc,fdatasync count=0 status=none </dev/null; }
export -f drop_cached
