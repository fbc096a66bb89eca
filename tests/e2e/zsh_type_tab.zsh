# zsh -f zsh_type_tab.zsh [SHELL] LINE EXPECT: types LINE and a tab into an interactive zsh (or
# SHELL: bash, fish) under a pseudo-terminal (zsh's zpty) and prints what the terminal showed
# once EXPECT appears, or after five seconds. The shell reads its start files of $HOME (zsh's of
# $ZDOTDIR, fish's of $XDG_CONFIG_HOME).
zmodload zsh/zpty
(( $# == 3 )) || set -- zsh "$@"
zpty z "$1" -i
zpty -w -n z "$2"$'\t'
local out chunk
local -i i
for (( i = 0; i < 100; i++ )); do
  while zpty -rt z chunk 2>/dev/null; do out+=$chunk; done
  [[ $out == *"$3"* ]] && break
  sleep 0.05
done
zpty -w z $'\x15exit'
zpty -d z
print -r -- "$out"
