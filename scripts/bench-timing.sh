# Timing helpers of the drvlens benchmarks (sourced); `work` is the caller's scratch folder.

# Appends to FILE the wall time of each of `count` runs of the command, in microseconds, one a
# line; the command's output goes to a file. Timed from perl, so no shell start-up is counted.
time_runs() {
    local file=$1 count=$2
    shift 2
    perl -MTime::HiRes=time -e '
        my ($count, $out, @command) = @ARGV;
        for (1 .. $count) {
            my $start = time;
            my $pid = fork() // die "fork: $!";
            if ($pid == 0) {
                open(STDOUT, ">", $out) or die "cannot write $out";
                exec { $command[0] } @command or die "cannot run $command[0]";
            }
            waitpid($pid, 0);
            printf "%.1f\n", (time - $start) * 1e6;
        }' "$count" "$work/out" "$@" >>"$file"
}

median() {
    sort -n "$1" | awk '{ time[NR] = $1 } END {
        print NR % 2 ? time[(NR + 1) / 2] : (time[NR / 2] + time[NR / 2 + 1]) / 2 }'
}
