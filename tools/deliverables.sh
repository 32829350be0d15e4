# Sourced by the scripts: the deliverables as modules/deliverables.tsv lists them.
# deliverables [colour|transparency]: their names in order, one a line; with an argument only
# those that edit colour (and decline editable transparency) or that edit transparency.
deliverables() {
  awk -F'\t' -v edits="${1:-}" '!/^#/ && NF && (edits == "" || $2 == edits) { print $1 }' \
    "$(dirname "${BASH_SOURCE[0]}")/../modules/deliverables.tsv"
}
