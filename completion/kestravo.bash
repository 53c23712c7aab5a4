# bash completion for kestravo: the table as the first argument (*.dbf in
# any case, and directories on the way to one), -1 or -2 as the second.
# The help option is offered quoted, '-?': unquoted, the shell would take
# it as a pattern and put any two-character name beginning with - there.
_kestravo() {
  local word=${COMP_WORDS[COMP_CWORD]} IFS=$'\n'
  COMPREPLY=()
  case $COMP_CWORD in
    1)
      if [[ $word == -* ]]; then
        COMPREPLY=("'-?'")
      else
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -d -- "$word") $(compgen -f -X '!*.[Dd][Bb][Ff]' -- "$word"))
      fi
      ;;
    2)
      COMPREPLY=($(compgen -W $'-1\n-2' -- "$word"))
      ;;
  esac
}
complete -F _kestravo kestravo
