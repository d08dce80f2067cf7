# bash completion for ornavel-cli
_ornavel_cli() {
  local cur prev command options
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  command=${COMP_WORDS[1]}
  local common="--log --yes --quiet --verbose --help"
  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W "drives types recover session image --help --version" -- "$cur"))
    return
  fi
  case $prev in
    --mode) COMPREPLY=($(compgen -W "deleted formatted advanced" -- "$cur")); return ;;
    --format) COMPREPLY=($(compgen -W "text json" -- "$cur")); return ;;
    --on-conflict) COMPREPLY=($(compgen -W "ask rename skip" -- "$cur")); return ;;
    --types)
      local types
      types=$(ornavel-cli types --format json 2>/dev/null |
        sed -e 's/.*"extensions":\[\([^]]*\)\].*/\1/' -e 's/[",]/ /g')
      # A comma-separated list: the names before the last comma are kept.
      local before=""
      [[ $cur == *,* ]] && before=${cur%,*},
      COMPREPLY=($(compgen -P "$before" -W "photo audio video other everything $types" -- "${cur##*,}"))
      return ;;
    --source) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --output) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --log | --save-session | --report) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --min-size | --partition | --retries) return ;;
  esac
  case $command in
    drives) options="--mode --format" ;;
    types) options="--format" ;;
    recover) options="--mode --source --types --output --compress --list --format --on-conflict
      --keep-folders --save-session --report --min-size --complete-only --free-space-only
      --partition" ;;
    session)
      if ((COMP_CWORD == 2)); then
        COMPREPLY=($(compgen -W "show recover" -- "$cur"))
        return
      fi
      options="--output --compress --on-conflict --min-size --complete-only --force-source --format
        --report" ;;
    image)
      if ((COMP_CWORD == 2)); then
        COMPREPLY=($(compgen -W "create" -- "$cur"))
        return
      fi
      options="--retries --reverse --exact --report" ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options $common" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -o filenames -F _ornavel_cli ornavel-cli
