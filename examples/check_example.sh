#!/usr/bin/env bash
# Runs the example program in a scratch directory and checks the model it
# writes (check_model.c). The case:
#   one        the shipped example: one template (the default);
#   copies     the shipped template and a copy of it moved by a known
#              rotation and translation, as two templates: superposed, the
#              copy must lie on the original;
#   fingers    five zinc fingers from five PDB entries as templates
#              (examples/data/sp1-zincfingers.ali, the structures from
#              Debian's mustang-testdata; skipped, exit status 77, without
#              it). The package's files come superposed on one another, so
#              each is first moved to a frame of its own, as templates from
#              different entries are;
#   several    the five zinc fingers with the target's Thr 15 written X,
#              where the templates have Ser, Met, Ala, Val and Val: the
#              residue is built from the last template's Val alone (the
#              one that gives it its type), its atoms and its geometry;
#   agree      the same with only the two templates that have Val there
#              (1zfd and 1znf): the last one's Val, not a mean of the two.
#              Both skipped, exit status 77, without mustang-testdata;
#   unknown    the shipped example with the target's Phe 14 written X, a
#              residue without a topology of its own, built from the
#              template's Phe: it must keep the template's bond lengths
#              and angles;
#   block      the same residue written "." in both rows, a block residue
#              copied whole from the template, without a topology: it
#              must keep them too;
#   insertion_unknown, insertion_block
#              unknown and block with the template's Ser 17 (position 15)
#              skipped by the target: the residue's link to the next one
#              is a peptide bond, not the template's distance across the
#              skipped residue;
#   insertion_before_unknown, insertion_before_plain
#              unknown, and the target's Phe 14 made a Leu, with the
#              template's Arg 15 (position 13), right before the residue,
#              skipped by the target: closing that gap moves the hairpin,
#              which must not pass through the ring of the target's Phe 3
#              on the way. The closure opens the residue's N-CA-C angle
#              (by up to 11 degrees, as a plain residue's there) and shifts
#              the strands (1.2 to 1.5 A RMS over the CA atoms);
#   block_templates
#              1zfd and 1znf of fingers as the only templates, position 16
#              written "." in their rows and the target's: a block residue
#              over two templates, linked to its neighbours by peptide
#              bonds (skipped, exit status 77, without mustang-testdata).
# Usage: check_example.sh EXAMPLE CHECKER INPUT_DIR [CASE]
set -euo pipefail
example=$1 checker=$2 inputs=$3 case=${4:-one}
fingers=/usr/share/doc/mustang-testdata/examples/pdbs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Writes PDB file $1 to $2 rotated by $3 degrees about the axis ($4,$5,$6)
# through the origin, then translated by ($7,$8,$9).
move() {
  awk -v angle="$3" -v ax="$4" -v ay="$5" -v az="$6" -v tx="$7" -v ty="$8" -v tz="$9" '
    BEGIN {
      n = sqrt(ax * ax + ay * ay + az * az); ax /= n; ay /= n; az /= n
      a = angle * atan2(0, -1) / 180; c = cos(a); s = sin(a); k = 1 - c
      r[1,1] = c + ax * ax * k;      r[1,2] = ax * ay * k - az * s; r[1,3] = ax * az * k + ay * s
      r[2,1] = ay * ax * k + az * s; r[2,2] = c + ay * ay * k;      r[2,3] = ay * az * k - ax * s
      r[3,1] = az * ax * k - ay * s; r[3,2] = az * ay * k + ax * s; r[3,3] = c + az * az * k
      t[1] = tx; t[2] = ty; t[3] = tz
    }
    /^(ATOM  |HETATM)/ {
      for (i = 1; i <= 3; ++i) p[i] = substr($0, 31 + 8 * (i - 1), 8) + 0
      for (i = 1; i <= 3; ++i) q[i] = r[i,1] * p[1] + r[i,2] * p[2] + r[i,3] * p[3] + t[i]
      $0 = substr($0, 1, 30) sprintf("%8.3f%8.3f%8.3f", q[1], q[2], q[3]) substr($0, 55)
    }
    { print }' "$1" > "$2"
}

# The five zinc fingers, each moved to a frame of its own in the scratch
# directory (the package's files come superposed on one another, as
# templates from different entries do not); without the package the case
# is skipped (exit status 77).
place_fingers() {
  if [ ! -d "$fingers" ]; then
    echo "skipped: $fingers is absent (install Debian's mustang-testdata)"
    exit 77
  fi
  local k=0 code
  for code in 1zaa1 1sp1 1ard 1zfd 1znf; do
    k=$((k + 1))
    move "$fingers/$code.pdb" "$work/$code.pdb" $((29 * k + 11)) 1 "$k" -2 $((7 * k)) $((-13 * k)) 21
  done
}

case $case in
  one)
    (cd "$work" && "$example" "$inputs") > "$work/example.out"
    cat "$work/example.out"
    "$checker" "$work/target_model.pdb" "$work/example.out" "$inputs"
    ;;
  copies)
    cp "$inputs/zif268f1.pdb" "$work/"
    move "$inputs/zif268f1.pdb" "$work/zif268moved.pdb" 137 1 -2 0.5 31.5 -12.25 8
    { cat "$inputs/sp1-zif268f1.ali"
      printf '\n>P1;zif268moved\nstructureX:zif268moved:3:A:33:A:Zif268 zinc finger 1, moved:Mus musculus:2.10:-1.00\n'
      printf 'RPYACPVESCDRRFSRSDELTRHIRIHTGQK*\n'; } > "$work/copies.ali"
    set -- "$work/copies.ali" sp1 "$work"
    (cd "$work" && "$example" "$@" model.pdb) > "$work/example.out"
    cat "$work/example.out"
    "$checker" --copies "$work/model.pdb" "$work/example.out" "$@"
    ;;
  fingers)
    place_fingers
    set -- "$inputs/sp1-zincfingers.ali" sp1 "$work"
    (cd "$work" && "$example" "$@" model.pdb) > "$work/example.out"
    cat "$work/example.out"
    "$checker" "$work/model.pdb" "$work/example.out" "$@"
    ;;
  several | agree)
    place_fingers
    # Column 16, the target's Thr 15: X; with agree, only the entries of
    # 1zfd, 1znf and the target are kept.
    sed -e 's/^-RPFMCTWSYCGKRFTRSDELQRHKRTHTGEK\*$/-RPFMCTWSYCGKRFXRSDELQRHKRTHTGEK*/' \
      "$inputs/sp1-zincfingers.ali" > "$work/$case.ali"
    if [ "$case" = agree ]; then
      awk 'BEGIN { RS = ""; ORS = "\n\n" } !/^>P1;(1zaa1|1sp1|1ard)\n/' "$work/$case.ali" > "$work/kept.ali"
      mv "$work/kept.ali" "$work/$case.ali"
      [ "$(grep -c '^>P1;' "$work/$case.ali")" = 3 ]
    fi
    grep -q '^-RPFMCTWSYCGKRFXRSDELQRHKRTHTGEK\*$' "$work/$case.ali"
    set -- "$work/$case.ali" sp1 "$work"
    (cd "$work" && "$example" "$@" model.pdb) > "$work/example.out"
    cat "$work/example.out"
    "$checker" --copied-last 15 "$work/model.pdb" "$work/example.out" "$@"
    ;;
  unknown | block | insertion_unknown | insertion_block)
    # Position 14: X in the target's row, or "." in both rows; with
    # insertion_, position 15 a gap in the target.
    code=X template=F next=T
    case $case in *block) code=. template=. ;; esac
    case $case in insertion_*) next=- ;; esac
    sed -e "s/^RPFMCTWSYCGKRFTRSDELQRHKRTHTGEK\\*\$/RPFMCTWSYCGKR${code}${next}RSDELQRHKRTHTGEK*/" \
      -e "s/^RPYACPVESCDRRFSRSDELTRHIRIHTGQK\\*\$/RPYACPVESCDRR${template}SRSDELTRHIRIHTGQK*/" \
      "$inputs/sp1-zif268f1.ali" > "$work/$case.ali"
    grep -q "^RPFMCTWSYCGKR[$code]${next}RSDELQRHKRTHTGEK\\*\$" "$work/$case.ali"
    grep -q "^RPYACPVESCDRR[$template]SRSDELTRHIRIHTGQK\\*\$" "$work/$case.ali"
    set -- "$work/$case.ali" sp1 "$inputs"
    (cd "$work" && "$example" "$@" model.pdb) > "$work/example.out"
    cat "$work/example.out"
    "$checker" --copied 14 "$work/model.pdb" "$work/example.out" "$@"
    ;;
  insertion_before_unknown | insertion_before_plain)
    # Position 13 a gap in the target, position 14 X (built from the
    # template's Phe) or L.
    code=X copied=(--copied 13 --copied-angles 12)
    if [ "$case" = insertion_before_plain ]; then code=L copied=(); fi
    sed -e "s/^RPFMCTWSYCGKRFTRSDELQRHKRTHTGEK\\*\$/RPFMCTWSYCGK-${code}TRSDELQRHKRTHTGEK*/" \
      "$inputs/sp1-zif268f1.ali" > "$work/$case.ali"
    grep -q "^RPFMCTWSYCGK-${code}TRSDELQRHKRTHTGEK\\*\$" "$work/$case.ali"
    set -- "$work/$case.ali" sp1 "$inputs"
    (cd "$work" && "$example" "$@" model.pdb) > "$work/example.out"
    cat "$work/example.out"
    "$checker" "${copied[@]}" --ca-rms 2 "$work/model.pdb" "$work/example.out" "$@"
    ;;
  block_templates)
    place_fingers
    awk '/^>P1;/ { keep = $0 == ">P1;1zfd" || $0 == ">P1;1znf" || $0 == ">P1;sp1" } keep' \
      "$inputs/sp1-zincfingers.ali" |
      sed -e 's/^DRPYSCDHPGCDKAFVRNHDLIRHKKSHQEKA\*$/DRPYSCDHPGCDKAF.RNHDLIRHKKSHQEKA*/' \
        -e 's/^---YKCGL--CERSFVEKSALSRHQRVHKN--\*$/---YKCGL--CERSF.EKSALSRHQRVHKN--*/' \
        -e 's/^-RPFMCTWSYCGKRFTRSDELQRHKRTHTGEK\*$/-RPFMCTWSYCGKRF.RSDELQRHKRTHTGEK*/' > "$work/$case.ali"
    [ "$(grep -c '^[-A-Z]\{15\}\.[-A-Z]*\*$' "$work/$case.ali")" = 3 ]
    set -- "$work/$case.ali" sp1 "$work"
    (cd "$work" && "$example" "$@" model.pdb) > "$work/example.out"
    cat "$work/example.out"
    "$checker" "$work/model.pdb" "$work/example.out" "$@"
    ;;
  *) echo "unknown case $case" >&2; exit 2 ;;
esac
