#!/usr/bin/env zsh
# Prints what zsh's completion offers for a command line, one match per line:
#   zsh_offered.zsh FPATH_DIR WORD...
# The last WORD is the one completed ('' for a new word). An interactive zsh
# runs on a pseudo-terminal (zsh/zpty), with compinit over FPATH_DIR, and the
# line is typed into it with a TAB; compadd is wrapped to print each match it
# is given that fits the word, with the prefix zsh would put before it.
emulate -L zsh
zmodload zsh/zpty || exit 1
readonly dir=$1
shift
local -a words=("$@")
local line
if [[ -z ${words[-1]} ]]; then
  line="${(j: :)${(@q)words[1,-2]}} "
else
  line="${(j: :)${(@q)words}}"
fi

local setup
setup=$(mktemp) || exit 1
cat >$setup <<SETUP
PS1= PROMPT= RPROMPT=
unsetopt zle_bracketed_paste 2>/dev/null
fpath=(${(q)dir} \$fpath)
autoload -Uz compinit
compinit -u -D
zstyle ':completion:*' list-grouped false
zstyle ':completion:*' insert-tab false
compadd() {
  # Calls that only ask which words fit are not offers.
  if (( \${@[(I)-[OAD]]} )); then builtin compadd "\$@"; return; fi
  local -a fitting
  builtin compadd -O fitting "\$@"
  local -A given
  zparseopts -E -A given p: P:
  local match
  for match in \$fitting; do print -r -- "OFFER:\${given[-P]}\${given[-p]}\$match"; done
  builtin compadd "\$@"
}
comppostfuncs=(__offers_end)
__offers_end() { print -r -- "OFFERS-END"; }
SETUP

zpty offering zsh -f -i
zpty -w offering "source ${(q)setup}; rm -f ${(q)setup}"
zpty -n -w offering "$line"$'\t'
local out
while zpty -r offering out; do
  out=${out//$'\r'/}
  out=${out%$'\n'}
  [[ $out == *OFFERS-END* ]] && break
  [[ $out == *OFFER:* ]] && print -r -- "${out##*OFFER:}"
done
zpty -d offering
