# bash completion for lmr: bash sets COMP_LINE and COMP_POINT, and lmr answers with the
# candidates, one a line.
complete -C lmr lmr
