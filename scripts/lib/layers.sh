# shellcheck shell=bash
# Reads the arrows of layers.txt (sourced by the checks and gen-layout.sh).
#
#   layers_load FILE       reads the rows; on a malformed row prints why, returns 1
#   layer_of PATH          the layer a file belongs to (its top directory or root
#                          file, as the rows name it), or nothing
#   may_use PATH           what a file may use besides its own layer: its layer's
#                          arrows and those the deeper rows matching it add
#   provider_of PATH       the layer that a file's definitions belong to, when a
#                          row says it provides one
#
# LAYER_ROWS holds the rows in order as "paths|may|what" (for the README's table).

declare -gA LAYER_ARROWS=()   # top path -> its arrows
declare -ga LAYER_EXTRA=()    # "pattern|arrows" of the deeper rows
declare -gA LAYER_PROVIDES=() # deeper pattern -> the layer it provides
declare -ga LAYER_ROWS=()
LAYER_PSEUDO=" php handlers "

_layers_trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; echo "${s%"${s##*[![:space:]]}"}"; }

layers_load() {
  local file=$1 line n=0 paths may what p tok bad=0 deeper
  local -a tops=()
  [ -f "$file" ] || { echo "layers: no $file"; return 1; }
  while IFS= read -r line || [ -n "$line" ]; do
    n=$((n + 1))
    [[ "$line" =~ ^[[:space:]]*(#|$) ]] && continue
    if [[ "$line" != *"|"*"|"* ]]; then echo "layers: $file:$n: not 'paths | may use | what lives there'"; bad=1; continue; fi
    paths=$(_layers_trim "${line%%|*}")
    may=${line#*|}; what=$(_layers_trim "${may#*|}"); may=$(_layers_trim "${may%%|*}")
    LAYER_ROWS+=("$paths|$may|$what")
    [ "$may" = "—" ] || [ "$may" = nothing ] && may=""
    IFS=',' read -ra tops <<< "$paths"
    for p in "${tops[@]}"; do
      p=$(_layers_trim "$p")
      deeper=0
      [[ "${p%/}" == */* ]] && deeper=1
      if [ "$deeper" = 1 ]; then
        [[ "$may" == "+"* ]] || { echo "layers: $file:$n: $p is below the top: its arrows add to its directory's ('+ ...')"; bad=1; continue; }
        may=$(_layers_trim "${may#+}")
        if [[ "$may" == provides\ * ]]; then
          LAYER_PROVIDES[$p]=$(_layers_trim "${may#provides}")
          may=""
        fi
        LAYER_EXTRA+=("$p|$may")
      else
        [[ "$may" == "+"* ]] && { echo "layers: $file:$n: $p is a top path: '+' is for the rows below"; bad=1; continue; }
        [ -n "${LAYER_ARROWS[$p]+x}" ] && { echo "layers: $file:$n: $p has two rows"; bad=1; continue; }
        LAYER_ARROWS[$p]=$may
      fi
    done
  done < "$file"
  # Every name an arrow points to is a row, or PHP's headers or handlers.
  local entry
  for entry in "${LAYER_ARROWS[@]}" "${LAYER_EXTRA[@]#*|}" "${LAYER_PROVIDES[@]}"; do
    for tok in $entry; do
      [ -n "${LAYER_ARROWS[$tok]+x}" ] || [[ "$LAYER_PSEUDO" == *" $tok "* ]] ||
        { echo "layers: $file: '$tok' is neither a row nor one of:$LAYER_PSEUDO"; bad=1; }
    done
  done
  [ "$bad" = 0 ]
}

layer_of() {
  local path=$1 top
  if [[ "$path" == */* ]]; then top="${path%%/*}/"; else top=$path; fi
  [ -n "${LAYER_ARROWS[$top]+x}" ] && echo "$top"
}

# Whether a deeper row's pattern (a glob; a directory matches what is below it) matches PATH.
_layers_matches() {
  local pattern=$1 path=$2
  # shellcheck disable=SC2053
  if [[ "$pattern" == */ ]]; then [[ "$path" == $pattern* ]]; else [[ "$path" == $pattern ]]; fi
}

may_use() {
  local path=$1 layer entry out
  layer=$(layer_of "$path")
  [ -n "$layer" ] || return 0
  out=${LAYER_ARROWS[$layer]:-}
  for entry in "${LAYER_EXTRA[@]}"; do
    _layers_matches "${entry%%|*}" "$path" && out+=" ${entry#*|}"
  done
  echo $out
}

provider_of() {
  local path=$1 pattern
  for pattern in "${!LAYER_PROVIDES[@]}"; do
    _layers_matches "$pattern" "$path" && { echo "${LAYER_PROVIDES[$pattern]}"; return; }
  done
}
