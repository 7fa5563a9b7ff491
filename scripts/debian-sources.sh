# Sourced by the scripts that fetch from Debian's archive (scripts/windows-deps.sh,
# scripts/portable-deps.sh, tests/portable/make-root.sh): where Debian's archive is for this
# machine, and Debian's source packages fetched once into a download cache they share.
#
# The archive is the one the machine's apt already uses, found as apt finds it (its index
# targets, whatever file or format the sources are written in), and its proxy is apt's too.
# TAMSEL_DEBIAN_MIRROR (and TAMSEL_DEBIAN_SECURITY_MIRROR) override both.

debian_cache=${XDG_CACHE_HOME:-$HOME/.cache}/tamsel

debian_die() { echo "$*" >&2; exit 1; }

# The repositories apt knows, one "origin|label|uri" per line. The origin and label come
# from the archive's Release file, known once apt has read it; the second listing has every
# repository without them, read or not (a machine that never ran apt-get update).
debian_targets() {
  {
    apt-get indextargets --format '$(ORIGIN)|$(LABEL)|$(REPO_URI)'
    apt-get indextargets --no-release-info --format '||$(REPO_URI)'
  } 2>/dev/null | awk '!seen[$0]++'
}

# debian_archive <label>: the first repository of Debian with that label ("Debian" or
# "Debian-Security"); without Release files, the first whose address ends in the folder
# Debian's mirrors use for it.
debian_archive() {
  local label=$1 folder uri
  [ "$label" = Debian ] && folder=debian || folder=debian-security
  uri=$(debian_targets | awk -F'|' -v l="$label" '$1 == "Debian" && $2 == l { print $3; exit }')
  [ -n "$uri" ] || uri=$(debian_targets | awk -F'|' -v f="/$folder/" '$1 == "" && $3 ~ f "$" { print $3; exit }')
  echo "${uri%/}"
}

# The mirror of Debian proper; stops with one message when there is none.
debian_mirror() {
  local m=${TAMSEL_DEBIAN_MIRROR:-$(debian_archive Debian)}
  [ -n "$m" ] || debian_die "No Debian archive is configured for apt on this machine: set TAMSEL_DEBIAN_MIRROR to a Debian mirror's address (the folder that holds dists/ and pool/)."
  echo "${m%/}"
}

# The security archive: apt's own, else beside the mirror as Debian's mirrors keep it.
debian_security_mirror() {
  local m=${TAMSEL_DEBIAN_SECURITY_MIRROR:-$(debian_archive Debian-Security)}
  [ -n "$m" ] || m=$(debian_mirror | sed 's#/debian$#/debian-security#')
  echo "${m%/}"
}

# apt's proxies, for the programs that fetch without apt (debootstrap reads these variables).
debian_proxy_env() {
  local http https
  eval "$(apt-config shell http Acquire::http::Proxy https Acquire::https::Proxy 2>/dev/null)"
  [ -n "${http:-}" ] && [ -z "${http_proxy:-}" ] && export http_proxy=$http
  [ -n "${https:-}" ] && [ -z "${https_proxy:-}" ] && export https_proxy=$https
  return 0
}

# apt with lists and downloads of its own for one suite's source packages, so the machine's
# apt setup is left as it is (its proxy and other settings still apply): sets debian_apt.
debian_apt_opts() {
  local dir="$debian_cache/apt-$1"
  debian_apt=(-o "Dir::Etc::sourcelist=$dir/sources.list" -o "Dir::Etc::sourceparts=$dir/none"
    -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache" -o "Dir::Cache::pkgcache="
    -o "Dir::Cache::srcpkgcache=" -o "APT::Sandbox::User=$(id -un)" -o "Debug::NoLocking=true")
}

# One process at a time reads the lists or fetches into the shared cache: CI builds the Windows
# and the portable libraries side by side, and apt's own locking is off here (Debug::NoLocking,
# so that a user without root can fetch). The lock goes with the descriptor, or with the process.
debian_lock() {
  mkdir -p "$debian_cache"
  exec {debian_lock_fd}>"$debian_cache/debian-sources.lock"
  flock "$debian_lock_fd"
}
debian_unlock() {
  exec {debian_lock_fd}>&-
  unset debian_lock_fd
}

# debian_apt_update <suite>: the suite's source lists, read once per run.
debian_apt_update() {
  debian_lock
  debian_read_lists "$1"
  debian_unlock
}

# debian_read_lists <suite>: debian_apt_update, the lock already held.
debian_read_lists() {
  local suite=$1 dir="$debian_cache/apt-$1" keyring=/usr/share/keyrings/debian-archive-keyring.gpg mirror security
  [ "${debian_updated:-}" = "$suite" ] && return
  [ -f "$keyring" ] || debian_die "Debian's archive keys are missing: install the Debian package debian-archive-keyring"
  mirror=$(debian_mirror) || exit 1
  security=$(debian_security_mirror) || exit 1
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/none"
  cat >"$dir/sources.list" <<LIST
deb-src [signed-by=$keyring] $mirror $suite main
deb-src [signed-by=$keyring] $mirror $suite-updates main
deb-src [signed-by=$keyring] $security $suite-security main
LIST
  echo "reading the source package lists of $suite from $mirror" >&2
  debian_apt_opts "$suite"
  apt-get "${debian_apt[@]}" -qq update >&2 || debian_die "apt-get update failed for $mirror (network?)"
  debian_updated=$suite
}

# debian_fetch <suite> <package> <version> [orig-ok]: the source package's files, fetched once
# into the shared cache; prints their folder. An empty version takes the newest there is. With orig-ok, the upstream tarball alone will do
# when the mirror lacks Debian's part. Returns 1 when the files cannot be had. Call it outside
# a command substitution the first time in a run, or the lists are read again each time.
debian_fetch() {
  local suite=$1 package=$2 version=$3 orig_ok=${4:-} dir="$debian_cache/debian-sources/$2_${3:-newest}"
  [ -f "$dir/.fetched" ] || debian_lock
  # Another process may have fetched it while this one waited for the lock.
  if [ ! -f "$dir/.fetched" ]; then
    debian_read_lists "$suite"
    debian_apt_opts "$suite"
    rm -rf "$dir" && mkdir -p "$dir"
    if ! (cd "$dir" && apt-get "${debian_apt[@]}" -q source --download-only "$package${version:+=$version}") >"$dir/fetch.log" 2>&1; then
      if [ -n "$orig_ok" ] && ls "$dir"/*.orig.tar.* >/dev/null 2>&1; then
        echo "$package: Debian's part could not be fetched; using the upstream tarball" >&2
      else
        tail -n 5 "$dir/fetch.log" >&2
        debian_unlock
        return 1
      fi
    fi
    touch "$dir/.fetched"
  fi
  [ -z "${debian_lock_fd:-}" ] || debian_unlock
  echo "$dir"
}
