# The one Wine environment of the scripts: the prefix named by $prefix, no
# Wine diagnostics, no Mono or Gecko installers, no display. Sourced (POSIX
# sh or bash) after setting prefix.
export WINEPREFIX="$prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY
