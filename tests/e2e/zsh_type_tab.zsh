# zsh -f zsh_type_tab.zsh LINE EXPECT: types LINE and a tab into an interactive zsh under a
# pseudo-terminal (zsh's zpty) and prints what the terminal showed once EXPECT appears, or after
# five seconds. The interactive zsh reads the start files of $HOME (or $ZDOTDIR).
zmodload zsh/zpty
zpty z zsh -i
zpty -w -n z "$1"$'\t'
local out chunk
local -i i
for (( i = 0; i < 100; i++ )); do
  while zpty -rt z chunk 2>/dev/null; do out+=$chunk; done
  [[ $out == *"$2"* ]] && break
  sleep 0.05
done
zpty -w z $'\x15exit'
zpty -d z
print -r -- "$out"
