#!/usr/bin/env bash
# Every call into the operating system is made in norvikinet/platform/: fails when a file of
# the library outside that folder includes a POSIX or Linux system header or reads or changes
# the environment directly. Usage: check_os_calls.sh LIBRARY_DIR  (the norvikinet/ folder).
# With --self-test, plants each kind of violation in a scratch tree and checks it is caught.
set -euo pipefail

# System headers by name (the C and C++ standard headers are not among them).
HEADERS='unistd|fcntl|netdb|poll|dlfcn|dirent|pthread|signal|csignal|ifaddrs|termios|pwd|grp'
HEADERS+='|syslog|sched|semaphore|spawn|glob|fnmatch|wordexp|langinfo|iconv|resolv|mqueue|utmp'
HEADERS+='|utmpx|aio|execinfo|malloc|ucontext|link|elf|err|error|libgen|ftw|sysexits|shadow'
HEADERS+='|strings|mntent'
INCLUDE_RE="^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]((${HEADERS})(\\.h)?|(sys|arpa|netinet|net|linux|asm|bits|gnu)/[^>\"]*)[>\"]"
# Calls of the environment: getenv and friends, and the environ array.
ENV_RE='(^|[^[:alnum:]_])((std)?::)?(getenv|secure_getenv|setenv|unsetenv|putenv|clearenv)[[:space:]]*\(|(^|[^[:alnum:]_])(__)?environ([^[:alnum:]_]|$)'

# Prints "file:line: text" for each violation under $1; returns 1 when there is any.
check() {
    local root=$1 found=0 file rel code
    while IFS= read -r -d '' file; do
        rel=${file#"$root"/}
        case $rel in platform/*) continue ;; esac
        # Line comments are not code: strip them before looking for calls.
        while IFS= read -r line; do
            printf '%s:%s\n' "$rel" "$line"
            found=1
        done < <(sed -E 's://.*$::' "$file" | grep -nE "$INCLUDE_RE|$ENV_RE" || true)
    done < <(find "$root" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.c' -o -name '*.in' \) -print0 | sort -z)
    return $found
}

if [ "${1:-}" = "--self-test" ]; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    mkdir -p "$scratch/lib/url" "$scratch/lib/platform"
    # Allowed: the platform folder, standard headers, words in comments and strings' names.
    printf '#include <unistd.h>\nconst char* v = getenv("X");\n' >"$scratch/lib/platform/Ok.cpp"
    printf '#include <string>\n#include <cstdlib>\n#include <norvikinet/platform/detail/Environment.h>\n// not getenv("X") here\nint MyGetenv(int);\nint environment = 0;\n' >"$scratch/lib/url/Clean.cpp"
    check "$scratch/lib" >/dev/null || { echo "self-test: a clean tree was refused"; exit 1; }
    status=0
    while IFS= read -r planted; do
        printf '%b\n' "$planted" >"$scratch/lib/url/Planted.cpp"
        if check "$scratch/lib" >/dev/null; then
            echo "self-test: not caught: $planted"
            status=1
        fi
    done <<'CASES'
#include <unistd.h>
#  include <fcntl.h>
#include <sys/socket.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <linux/limits.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <dlfcn.h>
#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <csignal>
#include <ifaddrs.h>
#include "sys/stat.h"
const char* v = getenv("HOME");
const char* v = std::getenv("HOME");
const char* v = ::secure_getenv("HOME");
int r = setenv("A", "b", 1);
void f() { unsetenv("A"); }
extern char** environ;
CASES
    [ $status -eq 0 ] && echo "self-test: every planted violation was caught"
    exit $status
fi

root=${1:?usage: check_os_calls.sh LIBRARY_DIR | --self-test}
if ! check "$root"; then
    echo "System headers and environment calls belong in norvikinet/platform/ (see above)." >&2
    exit 1
fi
echo "no system header or environment call outside norvikinet/platform/"
