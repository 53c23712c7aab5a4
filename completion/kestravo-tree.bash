# bash completion for kestravo-tree: its options, the number of workers
# after -j, a file after -r, and folders for SOURCE and TARGET.
_kestravo_tree() {
  local word=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD-1]} IFS=$'\n'
  COMPREPLY=()
  case $previous in
    -j | --jobs)
      COMPREPLY=($(compgen -W "$(seq 1 "$(nproc 2>/dev/null || echo 8)")" -- "$word"))
      return
      ;;
    -r | --report)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$word"))
      return
      ;;
  esac
  if [[ $word == -* ]]; then
    COMPREPLY=($(compgen -W $'-1\n-2\n-j\n-r\n-q\n--one-file\n--two-files\n--jobs=\n--report=\n--quiet\n--help\n--version' \
      -- "$word"))
  else
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -d -- "$word"))
  fi
}
complete -F _kestravo_tree kestravo-tree
