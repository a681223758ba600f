#!/usr/bin/env bash
# The runner repeats itself exactly for one seed and differs for another.
set -euo pipefail
runner=$1
demo=$(dirname "$0")/../assets/scenes/demo.json
a=$("$runner" --headless --scene "$demo" --frames 600 --dt 0.0166666667 --seed 7)
b=$("$runner" --headless --scene "$demo" --frames 600 --dt 0.0166666667 --seed 7)
c=$("$runner" --headless --scene "$demo" --frames 600 --dt 0.0166666667 --seed 8)
[ -n "$a" ] || { echo "no output"; exit 1; }
[ "$a" = "$b" ] || { echo "same seed, different output"; diff <(echo "$a") <(echo "$b"); exit 1; }
[ "$(echo "$a" | head -1)" != "$(echo "$c" | head -1)" ] || { echo "seed changed nothing"; exit 1; }
echo "determinism: $(echo "$a" | wc -l) lines repeat for seed 7; seed 8 differs"
