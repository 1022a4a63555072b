# source P/bin/pellix-env.sh (bash or zsh; in another shell, set PELLIX_PREFIX=P
# first): puts pellix's programs on PATH and its Python package on PYTHONPATH,
# so that `pellix-python` and `pellix-run` are found and `from pellix import
# histograms` works in pellix-python.
if [ -z "${PELLIX_PREFIX:-}" ]; then
  if [ -n "${BASH_SOURCE:-}" ]; then
    pellix_env_script=${BASH_SOURCE}
  elif [ -n "${ZSH_VERSION:-}" ]; then
    eval 'pellix_env_script=${(%):-%x}'
  else
    echo "pellix-env.sh: cannot tell where it is in this shell; set PELLIX_PREFIX to pellix's folder first" >&2
    return 1 2>/dev/null || exit 1
  fi
  PELLIX_PREFIX=$(cd "$(dirname "$pellix_env_script")/.." && pwd)
  unset pellix_env_script
fi
export PELLIX_PREFIX
export PATH="$PELLIX_PREFIX/bin${PATH:+:$PATH}"
export PYTHONPATH="$PELLIX_PREFIX/share/pellix/python${PYTHONPATH:+:$PYTHONPATH}"
