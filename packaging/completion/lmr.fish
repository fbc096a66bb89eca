# fish completion for lmr: lmr answers a completion request (COMP_LINE, the line up to the
# cursor) with the candidates, one a line.
complete -c lmr -f -a '(env COMP_LINE=(commandline -cp) lmr)'
